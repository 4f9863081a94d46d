#!/usr/bin/env bash
# Sets up a fresh machine, builds tolvo with its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug
