#!/usr/bin/env bash
# The Windows build, checked on Linux: installs the MinGW-w64 cross compilers
# and Wine, builds (or reuses) the static Windows libraries, cross-compiles
# tolvo.exe with its test suite and runs every test under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS

# Wine's Schannel, which the HTTPS tests use, is GnuTLS underneath: a
# package Wine only recommends. RE2's Unicode tables are made from
# unicode-data with Python.
scripts/ensure-packages.sh g++-mingw-w64-x86-64-posix wine wine64 libgnutls30 nasm dpkg-dev cmake ninja-build \
  pkg-config googletest ccache unicode-data python3

TOLVO_WINDOWS_DEPS="$(scripts/windows/build-deps.sh | tail -1)"
export TOLVO_WINDOWS_DEPS
echo "windows: libraries in $TOLVO_WINDOWS_DEPS"

# Compiled objects are cached beside the libraries, so a fresh clone compiles
# only what changed. Paths below the clone are hashed relative to it; the
# sloppiness lets the cache serve the tests, which use a precompiled header.
export CCACHE_DIR="$(dirname "$TOLVO_WINDOWS_DEPS")/ccache"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=2G
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

# A build folder that found its libraries in another set starts afresh.
fresh=()
if [ -f build/mingw/CMakeCache.txt ] &&
  grep -F "$(dirname "$TOLVO_WINDOWS_DEPS")/" build/mingw/CMakeCache.txt | grep -qvF "$TOLVO_WINDOWS_DEPS"; then
  fresh=(--fresh)
fi
cmake --preset mingw "${fresh[@]}" >/dev/null
ccache --zero-stats >/dev/null
cmake --build --preset mingw
echo "windows: compiler cache: $(ccache --print-stats | awk -F'\t' '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 } $1 == "cache_miss" { misses = $2 } END { print hits + 0 " hits, " misses + 0 " misses" }')"

. scripts/windows/wine-env.sh
results=build/mingw/tests/results
rm -rf "$results"
tolvo_wine_start
trap tolvo_wine_stop EXIT
ctest --preset mingw

# The shards' reports: how many tests ran under Wine, and which were skipped
# there and why.
ran=0 skipped=0
for report in "$results"/*.xml; do
  ran=$((ran + $(grep -o '<testsuites tests="[0-9]*"' "$report" | grep -o '[0-9]*')))
  skipped=$((skipped + $(grep -c 'result="skipped"' "$report" || true)))
done
echo "windows: $ran tests ran under Wine, $skipped of them skipped:"
grep -h -A1 'result="skipped"' "$results"/*.xml |
  sed -n 's/.*<testcase name="\([^"]*\)".*classname="\([^"]*\)".*/  \2.\1/p;s/.*<skipped message="\([^"]*\)".*/    \1/p' |
  sed "s|$PWD/||;s|\.\./\.\./||;s/&#x0A;/: /g;s/&apos;/'/g;s/&quot;/\"/g;s/&lt;/</g;s/&gt;/>/g;s/&amp;/\\&/g"
echo "windows: not built for Windows, their harness being POSIX-only (pseudo-terminals, signals, fork, links):"
find tests -name '*_test_posix.cpp' | sort | sed 's/^/  /'
echo "windows: stage took $((SECONDS - started)) s"
