#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build as static MinGW-w64
# libraries, from the distribution's own source packages, into a cache folder
# outside the clone. The folder is keyed by the source versions, this recipe
# and the compiler, so a machine builds each set once; later runs reuse it.
#
# Prints the folder's path as the last line of standard output.
# TOLVO_WINDOWS_DEPS_CACHE overrides where the cache lives.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/toolchains/mingw-w64.cmake"

default_cache=/var/cache/tolvo-windows-deps
if ! mkdir -p "$default_cache" 2>/dev/null || [ ! -w "$default_cache" ]; then
  default_cache="${XDG_CACHE_HOME:-$HOME/.cache}/tolvo-windows-deps"
fi
cache="${TOLVO_WINDOWS_DEPS_CACHE:-$default_cache}"
mkdir -p "$cache"

log() { echo "build-deps: $*" >&2; }

# --- where the sources come from -------------------------------------------
# A private apt configuration that knows the source (deb-src) twins of the
# machine's own Debian entries; the system's apt setup is left alone.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/parts";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir";
Dir::Cache::archives "$apt_dir/archives";
APT::Sandbox::User "root";
EOF
export APT_CONFIG="$apt_dir/apt.conf"

# The release's own suites ("bookworm", "bookworm-updates", ...) only:
# third-party repositories rarely publish sources.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
derive_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v rel="$codename" '
      $1 == "deb" {
        i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == rel || index($(i + 1), rel "-") == 1) { $1 = "deb-src"; print }
      }' "$file"
  done >"$apt_dir/parts/derived.list"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822 stanzas: keep those of the release, turned into source entries.
    awk -v rel="$codename" '
      function flush() {
        if (stanza != "" && types ~ /(^| )deb( |$)/ && suites != "") print stanza "\n"
        stanza = ""; types = ""; suites = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { types = $0; sub(/^Types:[ \t]*/, "", types); stanza = stanza "Types: deb-src\n"; next }
      /^Suites:/ {
        n = split(substr($0, 8), s, /[ \t]+/); kept = ""
        for (k = 1; k <= n; k++) if (s[k] == rel || index(s[k], rel "-") == 1) kept = kept " " s[k]
        suites = kept; stanza = stanza "Suites:" kept "\n"; next
      }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$file"
  done >"$apt_dir/parts/derived.sources"
}
derive_sources
apt-get update -qq >&2

# The source versions on offer, newest first.
source_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V
}

packages=(zlib libspng libdeflate libjpeg-turbo giflib libwebp simdjson re2 curl cpp-httplib openssl)
declare -A offered
for package in "${packages[@]}"; do
  offered[$package]="$(source_versions "$package" | tr '\n' ' ')"
  if [ -z "${offered[$package]// /}" ]; then
    log "no source package '$package' on offer: is a Debian release configured in /etc/apt?"
    exit 1
  fi
done
googletest_version="$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)"
if [ ! -f /usr/share/unicode/CaseFolding.txt ]; then
  log "/usr/share/unicode is missing (install unicode-data, scripts/install-deps.sh does)"
  exit 1
fi
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  log "/usr/src/googletest is missing (install googletest, scripts/install-deps.sh does)"
  exit 1
fi

key="$( {
  for package in "${packages[@]}"; do echo "$package ${offered[$package]}"; done
  echo "googletest $googletest_version"
  x86_64-w64-mingw32-g++-posix --version | head -1
  nasm -v
  cat "$here/build-deps.sh" "$toolchain"
} | sha256sum | cut -c1-16)"
prefix="$cache/$key"

if [ -f "$prefix/.complete" ]; then
  log "reusing $prefix"
  touch "$prefix/.complete"  # in use: see the clean-up below
  echo "$prefix"
  exit 0
fi

exec 9>"$cache/$key.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix"
work="$cache/work-$key"
rm -rf "$work"
mkdir -p "$work" "$prefix"
curl_build=""
cleanup() {
  if [ -n "$curl_build" ]; then kill "$curl_build" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

jobs="$(nproc)"
export TOLVO_WINDOWS_DEPS="$prefix"
triple=x86_64-w64-mingw32

# Fetches and unpacks a source package (Debian patches applied) into
# src_dir[package], trying the offered versions newest first: a mirror may
# lack the very newest.
declare -A src_dir
fetch() {
  local package="$1" version
  for version in ${offered[$package]}; do
    if (cd "$work" && apt-get source -qq --only-source "$package=$version" >/dev/null 2>&1); then
      echo "$package $version" >>"$prefix/versions.txt"
      src_dir[$package]="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" -print -quit)"
      return 0
    fi
    log "$package $version could not be fetched; trying an older version"
  done
  log "no version of $package could be fetched"
  return 1
}

# Configures, builds and installs one CMake project; its output goes to a
# log that is shown only when something fails.
cmake_build() {
  local dir="$1"
  shift
  {
    cmake -S "$dir" -B "$dir/_build" -G Ninja -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DTOLVO_WINDOWS_DEPS="$prefix" \
      -DCMAKE_CROSSCOMPILING_EMULATOR= \
      -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_INSTALL_LIBDIR=lib \
      -DBUILD_SHARED_LIBS=OFF \
      -DBUILD_TESTING=OFF \
      "$@" &&
      cmake --build "$dir/_build" -j "$jobs" &&
      cmake --install "$dir/_build"
  } >"$dir/_build.log" 2>&1 || {
    tail -40 "$dir/_build.log" >&2
    return 1
  }
}

build_zlib() {
  (cd "${src_dir[zlib]}" && CHOST=$triple CC=$triple-gcc-posix AR=$triple-ar RANLIB=$triple-ranlib \
    CFLAGS="-O2" ./configure --static --prefix="$prefix" --libdir="$prefix/lib" >/dev/null &&
    make -j "$jobs" libz.a >/dev/null && make install >/dev/null)
}

build_libspng() {
  # Its CMake build needs the shared target defined; only the static one stays.
  cmake_build "${src_dir[libspng]}" -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF
  rm -f "$prefix"/lib/libspng.dll* "$prefix"/bin/libspng.dll "$prefix"/lib/pkgconfig/libspng.pc
  # It installs no package file for a static build; this one carries the
  # define that the header needs to link statically.
  cat >"$prefix/lib/pkgconfig/spng.pc" <<EOF2
prefix=$prefix
Name: spng
Description: PNG decoding and encoding library
Version: $(sed -n 's/^libspng \([^-]*\).*/\1/p' "$prefix/versions.txt")
Requires: zlib
Libs: -L\${prefix}/lib -lspng_static
Cflags: -I\${prefix}/include -DSPNG_STATIC
EOF2
}

# Its Makefile names the static library differently from one version to the
# next; the library is a handful of C files, compiled here directly.
build_libdeflate() {
  local dir="${src_dir[libdeflate]}" source
  mkdir -p "$dir/_objects"
  for source in "$dir"/lib/*.c "$dir"/lib/*/*.c; do
    $triple-gcc-posix -O2 -I"$dir" -c "$source" -o "$dir/_objects/$(echo "${source#"$dir"/lib/}" | tr / _).o"
  done
  rm -f "$prefix/lib/libdeflate.a"
  $triple-ar rcs "$prefix/lib/libdeflate.a" "$dir"/_objects/*.o
  install -m 644 "$dir/libdeflate.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<EOF2
prefix=$prefix
Name: libdeflate
Description: whole-buffer DEFLATE compression and decompression
Version: $(sed -n 's/^libdeflate \([^-]*\).*/\1/p' "$prefix/versions.txt")
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
EOF2
}

build_libjpeg_turbo() {
  # It takes a relative library folder as relative to the working directory.
  cmake_build "${src_dir[libjpeg-turbo]}" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DENABLE_SHARED=OFF \
    -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
}

build_giflib() {
  (cd "${src_dir[giflib]}" && make -j "$jobs" CC=$triple-gcc-posix AR=$triple-ar OFLAGS=-O2 libgif.a >/dev/null)
  install -m 644 "${src_dir[giflib]}/libgif.a" "$prefix/lib/"
  install -m 644 "${src_dir[giflib]}/gif_lib.h" "$prefix/include/"
}

build_libwebp() {
  cmake_build "${src_dir[libwebp]}" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
}

build_simdjson() {
  cmake_build "${src_dir[simdjson]}" -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON
}

# The search tools' regular expressions. Debian's source leaves out the
# generated Unicode tables; they are made again from the unicode-data
# package, as Debian's own build does. Its tests need more than it.
build_re2() {
  (cd "${src_dir[re2]}" &&
    make -s REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc >/dev/null)
  cmake_build "${src_dir[re2]}" -DRE2_BUILD_TESTING=OFF
}

# HTTP(S) only, TLS through Windows' own Schannel: no OpenSSL to ship.
build_curl() {
  cmake_build "${src_dir[curl]}" -DBUILD_CURL_EXE=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
    -DENABLE_MANUAL=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_LTO=OFF
}

build_cpp_httplib() {
  cmake_build "${src_dir[cpp-httplib]}" -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF -DHTTPLIB_COMPILE=OFF
}

# Tests only: TLS for the mock service and its throwaway certificates, so
# that the HTTPS cases run under Wine against the Schannel client. The
# libraries alone; their command-line tool is of no use here.
build_openssl() {
  (cd "${src_dir[openssl]}" &&
    ./Configure mingw64 no-shared no-module no-tests --cross-compile-prefix=$triple- CC=gcc-posix \
      --prefix="$prefix" --libdir=lib >_build.log 2>&1 &&
    make -j "$jobs" build_libs >>_build.log 2>&1 && make install_dev >>_build.log 2>&1) || {
    tail -40 "${src_dir[openssl]}/_build.log" >&2
    return 1
  }
}

build_googletest() {
  cp -r /usr/src/googletest "$work/googletest"
  cmake_build "$work/googletest" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
  echo "googletest $googletest_version" >>"$prefix/versions.txt"
}

build() {
  log "building $1"
  "build_$1"
}

started=$SECONDS
: >"$prefix/versions.txt"
for package in "${packages[@]}"; do fetch "$package"; done
build zlib
# curl's configuration runs hundreds of small checks one after the other:
# it goes on beside the other libraries, which use the remaining core.
build curl &
curl_build=$!
for step in libspng libdeflate libjpeg_turbo giflib libwebp simdjson re2 cpp_httplib openssl googletest; do build "$step"; done
if ! wait "$curl_build"; then
  log "building curl failed"
  exit 1
fi
touch "$prefix/.complete"
log "built in $((SECONDS - started)) s into $prefix"
# Clones on other branches may still use another set, or be building one:
# only sets that no run has used for two weeks go, with what they left.
find "$cache" -mindepth 2 -maxdepth 2 -name .complete -mtime +13 -printf '%h\n' | while read -r stale; do
  rm -rf "$stale" "$stale.lock" "$cache/work-$(basename "$stale")"
done
echo "$prefix"
