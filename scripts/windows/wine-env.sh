# Sourced by the Windows scripts: the Wine settings every run shares.
# A quiet 64-bit Windows 10 prefix outside the clone, one per clone so that
# runs in two clones never share a Wine server, which never tries to
# download Mono or Gecko.
tolvo_clone="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/tolvo-wine-$(id -u)-$(echo "$tolvo_clone" | sha256sum | cut -c1-8)}"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Creates the prefix once (about 4 s); concurrent callers wait for the first.
tolvo_wine_prefix() {
  if [ -f "$WINEPREFIX/.tolvo-ready" ]; then return 0; fi
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.tolvo-ready" ]; then
      wineboot --init >/dev/null 2>&1
      wine winecfg -v win10 >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.tolvo-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Keeps one Wine server (and Wine's own background services) up until
# tolvo_wine_stop, so that each test program starts in a fraction of a second
# and no background service holds a test's output pipe open.
tolvo_wine_start() {
  tolvo_wine_prefix
  wineserver -k 2>/dev/null || true  # one left over by an interrupted run
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

tolvo_wine_stop() { wineserver -k 2>/dev/null || true; }
