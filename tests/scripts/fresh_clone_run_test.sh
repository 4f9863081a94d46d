#!/usr/bin/env bash
# A fresh clone of this checkout (its commit plus uncommitted changes to
# tracked files), started with scripts/run.sh from another directory: it builds
# the program, runs it in the caller's directory, leaves that directory as it
# was, and runs no package manager when every package is present. The clone
# stays for the install and package tests; the cleanup test removes it.
#   fresh_clone_run_test.sh SOURCE CLONE
source "$(dirname "$0")/check.sh"
source_dir="$1" clone="$2"

if ! command -v dpkg-query >/dev/null; then
  echo "not a Debian system: the scripts under test need dpkg"
  exit 77
fi
if ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  echo "$source_dir is not a git checkout: there is nothing to clone"
  exit 77
fi

rm -rf "$clone"
# stash create records the working tree as a commit without touching it or any ref.
snapshot="$(GIT_OPTIONAL_LOCKS=0 git -C "$source_dir" -c user.name=tests -c user.email=tests@localhost stash create)"
snapshot="${snapshot:-$(git -C "$source_dir" rev-parse HEAD)}"
git clone --quiet --no-checkout "$source_dir" "$clone"
git -C "$clone" fetch --quiet "$source_dir" "$snapshot"
git -C "$clone" -c advice.detachedHead=false checkout --quiet "$snapshot"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/project" "$work/tripwires"
# A package manager run would show up here instead of touching the machine.
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$work/tripwires" >"$work/tripwires/$tool"
  chmod +x "$work/tripwires/$tool"
done

# The compiler cache serves any clone: paths below it are hashed relative to it.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$clone" CCACHE_NOHASHDIR=1
fi

cd "$work/project"
version="$(PATH="$work/tripwires:$PATH" "$clone/scripts/run.sh" -version 2>"$work/build.log")" ||
  fail "scripts/run.sh -version ended with status $?:"$'\n'"$(tail -50 "$work/build.log")"
expect_equal "scripts/run.sh -version" "$version" "tolvo $(project_version "$clone")"
expect_equal "files left in the caller's directory" "$(ls -A)" ""
if [ -f "$work/tripwires/called" ]; then fail "run.sh ran a package manager: $(cat "$work/tripwires/called")"; fi
[ -x "$clone/build/program/tolvo" ] || fail "the program was not built in $clone/build/program"
[ ! -e "$clone/build/program/tests" ] || fail "the program build also configured the tests"

# The session's header names the working directory. The service address
# cannot be reached (an unsupported scheme), so nothing leaves the machine.
header="$(printf '/quit\n' | HOME="$work" NO_COLOR=1 TOLVO_API_KEY=test TOLVO_BASE_URL=none://service/v1 \
  TOLVO_MODEL=test "$clone/scripts/run.sh" 2>&1)" || fail "the session ended with status $?:"$'\n'"$header"
expect_contains "the session's header" "$header" "$work/project"
expect_equal "files left in the caller's directory" "$(ls -A)" ""
