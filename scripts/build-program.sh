#!/usr/bin/env bash
# Builds the program alone (no tests, no benchmarks) into build/program, from
# any directory: installs build dependencies when one is missing, configures
# on first use and then builds what changed. Everything it prints goes to
# standard error, so that standard output stays the caller's.
set -euo pipefail
root="$(dirname "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")")"
cd "$root"

scripts/install-deps.sh --program >&2
if [ ! -f build/program/build.ninja ]; then
  echo "build-program: building tolvo in $root/build/program (the first build takes a few minutes)" >&2
  cmake --preset program >/dev/null
fi
# An up-to-date build is not worth a line: Ninja's check of the source
# folders and its "no work to do" are left out.
cmake --build --preset program |
  { grep -Ev '^(\[0/[0-9]+\] Re-checking globbed directories\.\.\.|ninja: no work to do\.)$' || true; } >&2
