#!/usr/bin/env bash
# Builds tolvo and installs it under a prefix, or removes it from there:
#   scripts/install.sh [PREFIX]              install PREFIX/bin/tolvo
#   scripts/install.sh --uninstall [PREFIX]  remove exactly what was installed
# PREFIX defaults to ~/.local, or /usr/local when run as root. The list of
# installed files is kept as PREFIX/share/tolvo/install_manifest.txt.
set -euo pipefail
root="$(dirname "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")")"

uninstall=false
if [ "${1:-}" = "--uninstall" ]; then
  uninstall=true
  shift
fi
if [ $# -gt 1 ] || [[ "${1:-}" == -* ]]; then
  echo "usage: scripts/install.sh [--uninstall] [PREFIX]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  prefix="$1"
elif [ "$(id -u)" -eq 0 ]; then
  prefix=/usr/local
else
  prefix="$HOME/.local"
fi
prefix="$(realpath -ms -- "$prefix")"
manifest="$prefix/share/tolvo/install_manifest.txt"

if $uninstall; then
  if [ ! -f "$manifest" ]; then
    echo "install: tolvo is not installed under $prefix ($manifest is missing)" >&2
    exit 1
  fi
  # The prefix as the system reaches it, links resolved.
  physical_prefix="$(realpath -m -- "$prefix")"
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    # A manifest names files under its own prefix only, and an edited one
    # must not reach out of it: ".." is resolved first, then the links of
    # the file's directory, and anything that lands elsewhere is left alone.
    normal="$(realpath -ms -- "$file")"
    physical_dir="$(realpath -m -- "$(dirname -- "$normal")")"
    case "$normal" in
      "$prefix"/*)
        case "$physical_dir/" in
          "$physical_prefix"/*)
            rm -f -- "$normal"
            continue
            ;;
        esac
        ;;
    esac
    echo "install: left $file alone: it is outside $prefix" >&2
  done <"$manifest"
  rm -f -- "$manifest"
  rmdir -- "$(dirname "$manifest")" 2>/dev/null || true
  echo "install: removed tolvo from $prefix"
  exit 0
fi

"$root/scripts/build-program.sh"
cmake --install "$root/build/program" --prefix "$prefix" --strip >/dev/null
# Files an earlier installation put there stay listed until they are removed.
mkdir -p -- "$(dirname "$manifest")"
earlier=()
if [ -f "$manifest" ]; then earlier=("$manifest"); fi
sort -u -- "$root/build/program/install_manifest.txt" "${earlier[@]}" >"$manifest.new"
mv -- "$manifest.new" "$manifest"

binary="$prefix/bin/tolvo"
echo "install: $("$binary" -version) installed as $binary"
case ":$PATH:" in
  *":$prefix/bin:"*)
    found="$(command -v tolvo || true)"
    if [ "$found" != "$binary" ]; then
      echo "install: note that $found comes first on your PATH"
    fi
    ;;
  *)
    echo "install: $prefix/bin is not on your PATH; to put it there, add this line to ~/.profile"
    echo "(or your shell's startup file) and log in again:"
    echo "  export PATH=\"$prefix/bin:\$PATH\""
    ;;
esac
