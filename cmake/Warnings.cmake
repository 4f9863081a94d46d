# Shared compiler settings for every target of the project.
add_library(tolvo_warnings INTERFACE)
if(MSVC)
  target_compile_options(tolvo_warnings INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
  target_compile_definitions(tolvo_warnings INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN _CRT_SECURE_NO_WARNINGS)
else()
  target_compile_options(tolvo_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  # GCC 12 at -O2 reports -Wrestrict on ordinary `"text" + std::string`
  # concatenation inside libstdc++ (a false positive fixed in later releases).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tolvo_warnings INTERFACE -Wno-restrict)
  endif()
  if(WIN32)
    target_compile_definitions(tolvo_warnings INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN)
  endif()
endif()
option(TOLVO_WERROR "Treat warnings as errors" OFF)
if(TOLVO_WERROR)
  target_compile_options(tolvo_warnings INTERFACE $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
endif()
option(TOLVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TOLVO_SANITIZE)
  # Undefined behaviour ends the program, as a memory fault does, so that a
  # test meeting it fails.
  target_compile_options(tolvo_warnings INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                                  -fno-omit-frame-pointer)
  target_link_options(tolvo_warnings INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
