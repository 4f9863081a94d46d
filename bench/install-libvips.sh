#!/usr/bin/env bash
# Installs the two libvips builds that the image peer benchmark measures:
# Debian's (libvips-dev), and a current one from the npm packages pinned in
# bench/libvips/ (a shared library that exports the whole C API, and its
# headers) in a cache folder outside the repository. Neither is a dependency
# of tolvo; the benchmark skips the rows of a missing one and says why.
#   bench/install-libvips.sh [FOLDER]   (default ~/.cache/tolvo-bench/libvips)
# The build finds the default folder by itself; for another one configure with
# -DTOLVO_BENCH_LIBVIPS_DIR=FOLDER.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/ensure-packages.sh" libvips-dev
folder="${1:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvo-bench/libvips}"
mkdir -p "$folder"
cp "$root/bench/libvips/package.json" "$root/bench/libvips/package-lock.json" "$folder/"
(cd "$folder" && npm ci --ignore-scripts --no-audit --no-fund)
echo "$folder"
