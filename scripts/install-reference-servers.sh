#!/usr/bin/env bash
# Installs the MCP reference servers the tests talk to, at the exact versions
# of tests/mcp/reference/package-lock.json, with `npm ci` into
# build/mcp-reference (never committed). Runs npm only when that folder does
# not hold this lock's install yet. Without npm, or with a Node.js older than
# the servers need, it says so and succeeds: the tests that need the servers
# then skip with that reason.
#   scripts/install-reference-servers.sh
set -euo pipefail
root="$(dirname "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")")"
source="$root/tests/mcp/reference"
target="$root/build/mcp-reference"
oldest_node=20

if ! command -v npm >/dev/null || ! command -v node >/dev/null; then
  echo "install-reference-servers: npm or node is missing; the reference-server tests will be skipped" >&2
  exit 0
fi
node_major="$(node -p 'process.versions.node.split(".")[0]')"
if [ "$node_major" -lt "$oldest_node" ]; then
  echo "install-reference-servers: Node.js $node_major is older than $oldest_node; the reference-server tests will be skipped" >&2
  exit 0
fi

stamp="$target/node_modules/.installed-lock.json"
if cmp -s "$source/package-lock.json" "$stamp"; then exit 0; fi

mkdir -p "$target"
cp "$source/package.json" "$source/package-lock.json" "$target/"
echo "install-reference-servers: npm ci in $target" >&2
(cd "$target" && npm ci --no-audit --no-fund --loglevel=error >&2)
cp "$source/package-lock.json" "$stamp"
