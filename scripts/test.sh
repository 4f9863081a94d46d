#!/usr/bin/env bash
# Sets up a fresh machine, builds tolvo with its tests and runs them all,
# then gives each fuzz target a short run on its seeds and regressions.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug
scripts/fuzz.sh all "${TOLVO_FUZZ_SECONDS:-15}"
