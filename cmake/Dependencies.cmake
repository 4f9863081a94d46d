# Third-party libraries, found where the system (or vcpkg on Windows) installed them.
add_library(tolvo_deps INTERFACE)

find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(simdjson CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig)

# libspng, libdeflate, TurboJPEG and libwebp: CMake packages where they ship
# them (vcpkg), pkg-config otherwise (Debian). GIF is decoded by the program
# itself.
find_package(SPNG CONFIG QUIET NAMES spng SPNG)
find_package(libdeflate CONFIG QUIET)
find_package(libjpeg-turbo CONFIG QUIET)
find_package(WebP CONFIG QUIET)

set(image_libs)
if(TARGET spng::spng_static)
  list(APPEND image_libs spng::spng_static)
elseif(TARGET spng::spng)
  list(APPEND image_libs spng::spng)
else()
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
  list(APPEND image_libs PkgConfig::SPNG)
endif()
# The PNG road checks its chunks' CRCs with libdeflate's; the inflater's
# benchmark compares it with libdeflate's inflating.
if(TARGET libdeflate::libdeflate_static)
  list(APPEND image_libs libdeflate::libdeflate_static)
elseif(TARGET libdeflate::libdeflate_shared)
  list(APPEND image_libs libdeflate::libdeflate_shared)
else()
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  list(APPEND image_libs PkgConfig::LIBDEFLATE)
endif()
if(TARGET libjpeg-turbo::turbojpeg-static)
  list(APPEND image_libs libjpeg-turbo::turbojpeg-static)
elseif(TARGET libjpeg-turbo::turbojpeg)
  list(APPEND image_libs libjpeg-turbo::turbojpeg)
else()
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  list(APPEND image_libs PkgConfig::TURBOJPEG)
endif()
if(TARGET WebP::webp)
  list(APPEND image_libs WebP::webp WebP::webpdemux)
else()
  pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
  list(APPEND image_libs PkgConfig::WEBP)
endif()

# The workspace search's regular expressions: RE2 runs in linear time, so a
# pattern the model writes cannot hang the program.
find_package(re2 CONFIG QUIET)
if(TARGET re2::re2)
  set(regex_libs re2::re2)
else()
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  set(regex_libs PkgConfig::RE2)
endif()

target_link_libraries(tolvo_deps INTERFACE
  CURL::libcurl simdjson::simdjson ${image_libs} ${regex_libs} ZLIB::ZLIB Threads::Threads)
if(WIN32)
  target_link_libraries(tolvo_deps INTERFACE ws2_32 crypt32 bcrypt)
else()
  # The X11 desktop of the computer tools: XCB's headers at build time only.
  # The libraries themselves are loaded when a turn first needs a desktop
  # (dlopen), so the program starts and works where none is installed.
  find_path(XCB_XTEST_INCLUDE_DIR xcb/xtest.h)
  find_path(XCB_SHM_INCLUDE_DIR xcb/shm.h)
  if(NOT XCB_XTEST_INCLUDE_DIR OR NOT XCB_SHM_INCLUDE_DIR)
    message(FATAL_ERROR "The X11 desktop needs the XCB headers: apt-get install libxcb1-dev libxcb-xtest0-dev "
                        "libxcb-shm0-dev (scripts/install-deps.sh)")
  endif()
  target_include_directories(tolvo_deps INTERFACE "${XCB_XTEST_INCLUDE_DIR}" "${XCB_SHM_INCLUDE_DIR}")
  target_link_libraries(tolvo_deps INTERFACE ${CMAKE_DL_LIBS})
  # The prompt's line editing on POSIX terminals (the Windows console edits
  # by itself).
  pkg_check_modules(LIBEDIT REQUIRED IMPORTED_TARGET libedit)
  target_link_libraries(tolvo_deps INTERFACE PkgConfig::LIBEDIT)
endif()

# Tests and benchmarks only: cpp-httplib serves the mock Tolvo service and
# OpenSSL gives it TLS and makes its test certificates. Debian ships httplib
# compiled (pkg-config), vcpkg as a CMake package. The Windows build
# cross-compiled on Linux links OpenSSL statically, with the system libraries
# that needs.
if(TOLVO_BUILD_TESTS OR TOLVO_BUILD_BENCHMARKS)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set(OPENSSL_USE_STATIC_LIBS TRUE)
  endif()
  find_package(OpenSSL REQUIRED)
  find_package(httplib CONFIG QUIET)
  add_library(tolvo_httplib INTERFACE)
  if(TARGET httplib::httplib)
    target_link_libraries(tolvo_httplib INTERFACE httplib::httplib)
    target_compile_definitions(tolvo_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
  else()
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    target_link_libraries(tolvo_httplib INTERFACE PkgConfig::HTTPLIB)
  endif()
  target_link_libraries(tolvo_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto)
endif()

# Tests, benchmarks and fuzzing only: giflib writes the tests' GIF files and
# is the reference the program's own GIF decoder is checked against.
if(TOLVO_BUILD_TESTS OR TOLVO_BUILD_BENCHMARKS OR TOLVO_FUZZ)
  add_library(tolvo_giflib INTERFACE)
  find_package(GIF QUIET)
  if(GIF_FOUND)
    target_link_libraries(tolvo_giflib INTERFACE GIF::GIF)
  else()
    pkg_check_modules(GIFLIB REQUIRED IMPORTED_TARGET libgif)
    target_link_libraries(tolvo_giflib INTERFACE PkgConfig::GIFLIB)
  endif()
endif()
