#!/usr/bin/env bash
# Installs everything needed to build and test tolvo on Debian or Ubuntu.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libsimdjson-dev
  libspng-dev zlib1g-dev libturbojpeg0-dev libgif-dev libwebp-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-shm0-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev libbrotli-dev
  libx11-dev xvfb evilwm xfonts-base
  openssl ca-certificates clang-format
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
echo "install-deps: build and test dependencies are installed"
