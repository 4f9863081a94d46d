# Compiles a target's sources in batches of neighbouring files: most of a
# file's compile time goes to the headers it shares with its neighbours. So
# that batching cannot change a program, file-local names (anonymous
# namespaces, statics, macros) are unique across src/.
option(TOLVO_UNITY_BUILD "Compile the sources in batches of neighbouring files" ON)

# The vector kernels stay alone: their instruction-set macros and target
# attributes are theirs only.
set(TOLVO_UNBATCHED_SOURCES
  "${PROJECT_SOURCE_DIR}/src/images/png_filters.cpp"
  "${PROJECT_SOURCE_DIR}/src/images/resample_kernels.cpp")

function(tolvo_batch_sources target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${TOLVO_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
  set_source_files_properties(${TOLVO_UNBATCHED_SOURCES} TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
