# Sourced by the script tests: failing with a reason, and the facts of the
# clone under test.
set -euo pipefail

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# expect_equal WHAT ACTUAL EXPECTED
expect_equal() {
  if [ "$2" != "$3" ]; then fail "$1: got '$2', expected '$3'"; fi
}

# expect_contains WHAT TEXT PART
expect_contains() {
  if [[ "$2" != *"$3"* ]]; then fail "$1 does not contain '$3':"$'\n'"$2"; fi
}

# The version the clone's CMakeLists.txt declares.
project_version() {
  sed -n 's/^project(tolvo VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}
