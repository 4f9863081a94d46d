#!/usr/bin/env bash
# scripts/install-reference-servers.sh in a copy of the repository's parts it
# uses, with a stand-in npm that records its calls: it runs `npm ci` with the
# pinned lock once, again only when the lock changes, and without npm it says
# why and succeeds.
#   reference_servers_install_test.sh SOURCE
source "$(dirname "$0")/check.sh"
source_dir="$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
mkdir -p "$root/scripts" "$root/tests/mcp" "$work/bin" "$work/bare"
cp "$source_dir/scripts/install-reference-servers.sh" "$root/scripts/"
cp -r "$source_dir/tests/mcp/reference" "$root/tests/mcp/"
calls="$work/npm-calls"
cat >"$work/bin/npm" <<NPM
#!/usr/bin/env bash
echo "\$PWD \$1" >>"$calls"
mkdir -p node_modules
NPM
chmod +x "$work/bin/npm"
ln -s "$(command -v node)" "$work/bin/node"
# Only what the script itself needs, and no npm.
for tool in bash cmp cp mkdir dirname readlink; do ln -s "$(command -v "$tool")" "$work/bare/$tool"; done

install() { PATH="$1" "$root/scripts/install-reference-servers.sh" 2>&1; }

output="$(install "$work/bare")" || fail "without npm the script failed:"$'\n'"$output"
expect_contains "the output without npm" "$output" "npm or node is missing"
[ ! -e "$root/build/mcp-reference" ] || fail "without npm the script made the install folder"

install "$work/bin:$work/bare" >/dev/null || fail "the install failed"
expect_equal "npm's calls after the first run" "$(cat "$calls")" "$root/build/mcp-reference ci"
cmp -s "$root/tests/mcp/reference/package-lock.json" "$root/build/mcp-reference/package-lock.json" ||
  fail "the lock was not put beside the install"

install "$work/bin:$work/bare" >/dev/null || fail "the second install failed"
expect_equal "npm's calls after a run with nothing to do" "$(wc -l <"$calls")" "1"

echo " " >>"$root/tests/mcp/reference/package-lock.json"
install "$work/bin:$work/bare" >/dev/null || fail "the install after a new lock failed"
expect_equal "npm's calls after the lock changed" "$(wc -l <"$calls")" "2"
echo "ok"
