# A compiler cache, when one is installed and no launcher was chosen: every
# build folder and every clone of the project shares what it compiled (paths
# are hashed relative to the source folder), kept in the cache's own folder
# (~/.cache/ccache unless CCACHE_DIR says otherwise), which outlives them all.
# Included before any target exists, so that every target takes it.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  find_program(TOLVO_CCACHE ccache)
  if(TOLVO_CCACHE)
    # The sloppiness lets the cache serve compiles that use a precompiled
    # header (the tests'), whose file is new in every build folder.
    set(tolvo_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1
                       "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
                       "${TOLVO_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${tolvo_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${tolvo_launcher})
  endif()
endif()
