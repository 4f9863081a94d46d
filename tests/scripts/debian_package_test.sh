#!/usr/bin/env bash
# The Debian package built by CPack from the fresh clone's program build,
# inspected with dpkg-deb (never installed): its name and control fields, that
# it holds the program alone and the program runs, and that its dependencies
# were computed from the binary: every library the binary links comes from a
# package the Depends field names.
#   debian_package_test.sh CLONE
source "$(dirname "$0")/check.sh"
clone="$1"
version="$(project_version "$clone")"
architecture="$(dpkg --print-architecture)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --build "$clone/build/program" --target package >"$work/package.log" 2>&1 ||
  fail "building the package failed:"$'\n'"$(tail -30 "$work/package.log")"
deb="$clone/build/program/tolvo_${version}_${architecture}.deb"
[ -f "$deb" ] || fail "no $deb; the build folder holds: $(ls "$clone/build/program")"

field() { dpkg-deb --field "$deb" "$1"; }
expect_equal "Package" "$(field Package)" "tolvo"
expect_equal "Version" "$(field Version)" "$version"
expect_equal "Architecture" "$(field Architecture)" "$architecture"
[ -n "$(field Maintainer)" ] || fail "the package names no maintainer"
expect_contains "Description" "$(field Description)" "terminal coding agent"
expect_equal "files in the package" "$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)" \
  "./usr/bin/tolvo"$'\n'"./usr/bin/tolvo-sandbox"

dpkg-deb --extract "$deb" "$work/root"
expect_equal "the packaged tolvo -version" "$("$work/root/usr/bin/tolvo" -version)" "tolvo $version"

# The sandbox's launcher starts for every confined command: it loads the C
# and C++ run-time libraries and nothing else.
expect_equal "the launcher's libraries" \
  "$(objdump -p "$work/root/usr/bin/tolvo-sandbox" | awk '$1 == "NEEDED" { print $2 }' | sort | tr '\n' ' ')" \
  "libc.so.6 libgcc_s.so.1 libstdc++.so.6 "

depends="$(field Depends)"
[[ "$depends" != *-dev* ]] || fail "a development package among the dependencies: $depends"
# Package names alone, without version constraints or alternatives' bars.
depend_names=" $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:.*//; s/ //g' | tr '\n' ' ') "
libraries="$(objdump -p "$work/root/usr/bin/tolvo" | awk '$1 == "NEEDED" { print $2 }')"
[ -n "$libraries" ] || fail "objdump found no linked libraries in the packaged binary"
for library in $libraries; do
  owners="$(dpkg-query --search "*/$library" 2>/dev/null | grep -v '^diversion' | sed 's/: .*//' | tr ',' '\n' |
    sed 's/:.*//; s/ //g' | sort -u)"
  [ -n "$owners" ] || fail "no installed package holds $library"
  found=false
  for owner in $owners; do
    if [[ "$depend_names" == *" $owner "* ]]; then found=true; fi
  done
  $found || fail "Depends ($depends) names none of the packages holding $library: $owners"
done
