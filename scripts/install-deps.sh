#!/usr/bin/env bash
# Installs what tolvo needs on Debian or Ubuntu from the distribution's packages,
# only when something is missing (scripts/ensure-packages.sh):
#   scripts/install-deps.sh            to build, test, benchmark and package it
#   scripts/install-deps.sh --program  to build and run the program alone
set -euo pipefail
root="$(dirname "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")")"

program=(
  build-essential cmake ninja-build pkg-config ca-certificates
  libcurl4-openssl-dev libsimdjson-dev
  libspng-dev zlib1g-dev libdeflate-dev libturbojpeg0-dev libjpeg-dev libwebp-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-shm0-dev
  libedit-dev
  libre2-dev
)
# Tests, benchmarks and fuzzing (clang, and lld to link them; giflib writes
# their GIFs and checks the program's own decoder); git and ccache for the fresh-clone tests, file for the
# Debian package's dependency scan; an X server, a window manager and fonts for
# the X11 desktop's tests.
development=(
  git ccache file openssl clang-format
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev libbrotli-dev libgif-dev
  clang libclang-rt-dev lld
  libx11-dev xvfb evilwm xfonts-base
)
# Node.js and npm for the MCP reference servers the tests talk to
# (scripts/install-reference-servers.sh); a Node.js from elsewhere that
# brings its own npm is kept, as Debian's npm package would conflict with it.
if ! command -v npm >/dev/null; then development+=(nodejs npm); fi

case "${1:-}" in
  --program) "$root/scripts/ensure-packages.sh" "${program[@]}" ;;
  "") "$root/scripts/ensure-packages.sh" "${program[@]}" "${development[@]}" ;;
  *)
    echo "usage: scripts/install-deps.sh [--program]" >&2
    exit 2
    ;;
esac
