#!/usr/bin/env bash
# Sets up a fresh machine, builds tolvo and starts it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh" >&2
cmake --preset release -S "$root" >/dev/null
cmake --build --preset release >/dev/null
exec "$root/build/release/tolvo" "$@"
