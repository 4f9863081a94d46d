#!/usr/bin/env bash
# Sets up a fresh machine (the MCP reference servers included), builds tolvo
# with its tests and runs them all, gives each fuzz target a short run on its
# seeds and regressions, then runs the whole suite again built with
# AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/install-reference-servers.sh
cmake --preset debug
cmake --build --preset debug

# The fuzz targets are built while the tests run, at a lower priority: most
# tests wait on terminals, child processes and sockets, not on the processors.
mkdir -p build
cmake --preset fuzz >/dev/null
# A group of its own, so that a failed test run ends the whole build.
setsid nice -n 10 cmake --build --preset fuzz >build/fuzz-build.log 2>&1 &
fuzz_build=$!
trap 'kill -- -"$fuzz_build" 2>/dev/null || true' EXIT
ctest --preset debug
if ! wait "$fuzz_build"; then
  cat build/fuzz-build.log >&2
  exit 1
fi
trap - EXIT
scripts/fuzz.sh all "${TOLVO_FUZZ_SECONDS:-15}"

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
