# Text files under src/ named *.embed.* (the system prompt, the overlay script)
# are compiled in as string constants, so they stay editable as real files.
# A file src/a/b/name.embed.ext becomes `extern const std::string_view embedded_name;`
# declared in the generated header "embedded/name.h".
function(tolvo_embed_texts target)
  file(GLOB_RECURSE embed_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.embed.*")
  foreach(input IN LISTS embed_files)
    get_filename_component(file_name "${input}" NAME)
    string(REGEX REPLACE "\\.embed\\..*$" "" symbol "${file_name}")
    string(MAKE_C_IDENTIFIER "${symbol}" symbol)
    set(header "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded/${symbol}.h")
    set(source "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded/${symbol}.cpp")
    add_custom_command(
      OUTPUT "${header}" "${source}"
      COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DSYMBOL=${symbol} -DHEADER=${header} -DSOURCE=${source}
              -P "${PROJECT_SOURCE_DIR}/cmake/EmbedTextRun.cmake"
      DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/EmbedTextRun.cmake"
      COMMENT "Embedding ${file_name}")
    target_sources(${target} PRIVATE "${source}" "${header}")
  endforeach()
endfunction()
