#!/usr/bin/env bash
# Sets up and runs the search benchmark: ripgrep (for this benchmark only,
# not a dependency of tolvo), a copy of the system's C and C++ headers as
# the tree, and the built tolvo_search_peers. Usage: bench/search_peers.sh
# [BUILD_DIR] (default build/release, else build/debug).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/ensure-packages.sh" ripgrep grep

build="${1:-}"
if [ -z "$build" ]; then
  build="$root/build/release"
  [ -x "$build/bench/tolvo_search_peers" ] || build="$root/build/debug"
fi

tree="${TOLVO_SEARCH_TREE:-${TMPDIR:-/tmp}/tolvo-search-tree}"
if [ ! -f "$tree.complete" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  cp -r /usr/include/. "$tree/"
  touch "$tree.complete"
fi
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"
exec "$build/bench/tolvo_search_peers" "$tree"
