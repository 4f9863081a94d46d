#!/usr/bin/env bash
# Installs the named Debian packages when at least one of them is missing.
# The check reads the local package database only (no network, no root), so a
# machine that has them all never runs apt-get; otherwise only the missing
# ones are installed, with sudo when not run as root.
set -euo pipefail

if ! command -v dpkg-query >/dev/null; then
  echo "ensure-packages: this needs Debian or Ubuntu (dpkg-query was not found)" >&2
  exit 1
fi

# Installed for this machine's architecture (or for all): a library present
# only for another architecture does not count.
native="$(dpkg --print-architecture)"
declare -A installed=()
while read -r package architecture status; do
  if [ "$status" = "ii" ] && { [ "$architecture" = "$native" ] || [ "$architecture" = "all" ]; }; then
    installed["$package"]=1
  fi
done < <(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Abbrev}\n' "$@" 2>/dev/null || true)

missing=()
for package in "$@"; do
  if [ -z "${installed[$package]:-}" ]; then missing+=("$package"); fi
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "ensure-packages: missing ${missing[*]}; run this as root or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "ensure-packages: installing ${missing[*]}" >&2
# sudo clears the environment, so the front end is set through env.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
