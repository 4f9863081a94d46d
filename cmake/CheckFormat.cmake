# Fails when a source file differs from what clang-format makes of it, and
# names only the files: their layout is no behaviour, and a page of layout
# findings must not bury the output of a failing behaviour test.
# Run as: cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<repository> -P CheckFormat.cmake
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h"
  "${SOURCE_DIR}/tests/*.cpp" "${SOURCE_DIR}/tests/*.h"
  "${SOURCE_DIR}/bench/*.cpp" "${SOURCE_DIR}/bench/*.h"
  "${SOURCE_DIR}/fuzz/*.cpp" "${SOURCE_DIR}/fuzz/*.h")
list(SORT sources)
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status ERROR_VARIABLE findings)
if(NOT status EQUAL 0)
  # Each finding begins "path:line:column: error:"; one line per file.
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error:" places "${findings}")
  set(files "")
  foreach(place IN LISTS places)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error:$" "" file "${place}")
    list(APPEND files "${file}")
  endforeach()
  list(REMOVE_DUPLICATES files)
  if(files)
    list(JOIN files "\n  " listed)
    message(FATAL_ERROR "Layout only, no behaviour: these files are not laid out as clang-format lays them out:\n  "
      "${listed}\nRun clang-format -i on them (see CONTRIBUTING.md).")
  endif()
  message(FATAL_ERROR "clang-format could not check the sources:\n${findings}")
endif()
