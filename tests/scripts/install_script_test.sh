#!/usr/bin/env bash
# scripts/install.sh into a temporary prefix (given relative to the caller's
# directory, with a blank in it) and out of it again, on the fresh clone's
# build: the program is there and runs, the PATH hint appears only while the
# prefix is off PATH, and uninstalling removes exactly what was installed.
#   install_script_test.sh CLONE
source "$(dirname "$0")/check.sh"
clone="$1"
version="$(project_version "$clone")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/my prefix"
mkdir -p "$prefix/bin"
echo "not ours" >"$prefix/bin/other-tool"

cd "$work"
output="$("$clone/scripts/install.sh" "my prefix" 2>&1)" || fail "install.sh ended with status $?:"$'\n'"$output"
[ -x "$prefix/bin/tolvo" ] || fail "no $prefix/bin/tolvo after installing:"$'\n'"$output"
expect_equal "the installed tolvo -version" "$("$prefix/bin/tolvo" -version)" "tolvo $version"
expect_contains "install.sh's output" "$output" "tolvo $version installed as $prefix/bin/tolvo"
expect_contains "install.sh's PATH hint" "$output" "export PATH=\"$prefix/bin:\$PATH\""
expect_equal "files under the prefix" "$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')" \
  "./bin/other-tool ./bin/tolvo ./bin/tolvo-sandbox ./share/tolvo/install_manifest.txt "

# Installing again over it, with the prefix on PATH: no hint, the same files.
output="$(PATH="$prefix/bin:$PATH" "$clone/scripts/install.sh" "$prefix" 2>&1)" ||
  fail "install.sh over an installation ended with status $?:"$'\n'"$output"
if [[ "$output" == *"export PATH"* ]]; then fail "a PATH hint although $prefix/bin is on PATH:"$'\n'"$output"; fi
expect_equal "the manifest" "$(cat "$prefix/share/tolvo/install_manifest.txt")" \
  "$prefix/bin/tolvo"$'\n'"$prefix/bin/tolvo-sandbox"

output="$("$clone/scripts/install.sh" --uninstall "my prefix" 2>&1)" ||
  fail "install.sh --uninstall ended with status $?:"$'\n'"$output"
expect_equal "files under the prefix after uninstalling" "$(cd "$prefix" && find . -type f)" "./bin/other-tool"
[ ! -e "$prefix/share/tolvo" ] || fail "uninstalling left $prefix/share/tolvo"

if output="$("$clone/scripts/install.sh" --uninstall "$prefix" 2>&1)"; then
  fail "uninstalling twice succeeded:"$'\n'"$output"
fi
expect_contains "the second uninstall's message" "$output" "tolvo is not installed under $prefix"
