#!/usr/bin/env bash
# Runs a Windows program under Wine; CMake uses it to discover and run the
# tests of the cross-compiled build. Wine passes the exit status through
# (its low 8 bits).
set -eu
. "$(dirname "$0")/wine-env.sh"
tolvo_wine_prefix
exec wine "$@"
