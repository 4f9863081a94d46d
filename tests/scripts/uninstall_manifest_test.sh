#!/usr/bin/env bash
# scripts/install.sh --uninstall with an edited manifest: only files whose
# path, ".." resolved and the links of their directory followed, lies below
# the prefix are removed; the others are named and left alone.
#   uninstall_manifest_test.sh SOURCE
source "$(dirname "$0")/check.sh"
source_dir="$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
mkdir -p "$prefix/bin" "$prefix/share/tolvo" "$work/outside"
for name in victim dotted linked; do echo "keep me" >"$work/outside/$name"; done
echo "ours" >"$prefix/bin/tolvo"
ln -s "$work/outside" "$prefix/share/elsewhere"
cat >"$prefix/share/tolvo/install_manifest.txt" <<MANIFEST
$prefix/bin/tolvo
$prefix/../outside/victim
$prefix/bin/../../outside/dotted
$prefix/share/elsewhere/linked
$work/outside/victim
MANIFEST

output="$("$source_dir/scripts/install.sh" --uninstall "$prefix" 2>&1)" ||
  fail "install.sh --uninstall ended with status $?:"$'\n'"$output"
[ ! -e "$prefix/bin/tolvo" ] || fail "the installed file is still there"
expect_equal "the files outside the prefix" "$(cd "$work/outside" && ls | tr '\n' ' ')" "dotted linked victim "
for line in "$prefix/../outside/victim" "$prefix/bin/../../outside/dotted" "$prefix/share/elsewhere/linked" \
  "$work/outside/victim"; do
  expect_contains "the uninstall's output" "$output" "left $line alone: it is outside $prefix"
done
[ -L "$prefix/share/elsewhere" ] || fail "the link itself was removed"
