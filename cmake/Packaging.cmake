# The Debian package, built with `cmake --build <build folder> --target package`:
# <build folder>/tolvo_<version>_<architecture>.deb holding what the install
# rules install under /usr. Its run-time dependencies are not listed here:
# dpkg-shlibdeps (dpkg-dev) derives them from the libraries the installed
# binary links, so they follow the build.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(TOLVO_PACKAGE_CONTACT "Tolvo Code developers <dev@tolvo.dev>" CACHE STRING
  "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvo)
set(CPACK_PACKAGE_CONTACT "${TOLVO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal coding agent")
set(CPACK_PACKAGE_DESCRIPTION
  "Tolvo Code talks to a language model served by an OpenAI-compatible chat-completions service and works in the current directory through tools: it reads, lists and writes files and runs commands, each write and command only after the user's yes.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
