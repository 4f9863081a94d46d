# Cross-compiles the Windows build on Linux with MinGW-w64; the test suite
# then runs under Wine (scripts/windows/test.sh does all of it).
#
# TOLVO_WINDOWS_DEPS names the folder holding the static Windows builds of
# the third-party libraries (scripts/windows/build-deps.sh makes it); it is
# taken from the environment variable of that name when not given.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix compilers: the default win32 thread model lacks std::thread,
# std::mutex and std::condition_variable.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT TOLVO_WINDOWS_DEPS AND DEFINED ENV{TOLVO_WINDOWS_DEPS})
  set(TOLVO_WINDOWS_DEPS "$ENV{TOLVO_WINDOWS_DEPS}")
endif()
set(TOLVO_WINDOWS_DEPS "${TOLVO_WINDOWS_DEPS}" CACHE PATH "Static Windows builds of the third-party libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVO_WINDOWS_DEPS)

# Libraries, headers and packages come from the MinGW sysroot and the
# dependency folder only, never from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TOLVO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(TOLVO_WINDOWS_DEPS)
  list(APPEND CMAKE_PREFIX_PATH "${TOLVO_WINDOWS_DEPS}")
  set(ENV{PKG_CONFIG_LIBDIR} "${TOLVO_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# One self-contained exe: no MinGW run-time DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test discovery and CTest start the Windows programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/wine-run.sh")
