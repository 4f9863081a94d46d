#!/usr/bin/env bash
# Starts tolvo in the caller's directory with the given arguments, building it
# first when needed (scripts/build-program.sh). Works from any directory:
#   /path/to/clone/scripts/run.sh [ARGUMENTS...]
set -euo pipefail
root="$(dirname "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")")"

"$root/scripts/build-program.sh"
exec "$root/build/program/tolvo" "$@"
