#!/usr/bin/env bash
# Runs a 64-bit Windows program under Wine, in a Wine prefix of the
# project's own (made on first use), and passes its exit code on.
#   scripts/wine-run.sh [--headless] program.exe [arguments...]
# ZQ_WINEPREFIX names the prefix (default: ~/.cache/zq-register/wine, or
# wine-<DPI>dpi with ZQ_WINE_DPI, since a prefix keeps the DPI it was made
# with).
# --headless: a prefix of its own beside it (suffix "-headless") whose
# windows go to Wine's null display driver, for tests that make windows
# without an X display.
# ZQ_WINE_RUN_SECONDS bounds the program's run (default 540 s).
# ZQ_WINE_DPI, when set, is the screen's DPI (the LogPixels setting) that a
# prefix made here gets; 96 when unset.
# A prefix once made is kept, as made and never run, in a cache of made
# prefixes (ZQ_WINE_CACHE, default ~/.cache/zq-register/wine-made; empty:
# none), one entry for each kind (headless or not, DPI) under a key of the
# versions of Wine and of this script; a prefix to be made is copied from
# its entry when that is there (scripts/lib.sh).
#
#   scripts/wine-run.sh [--headless] --cache-entry
# prints the cache's entry for the prefix of that kind.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

wine64=/usr/lib/wine/wine64
if [ ! -x "$wine64" ]; then
  echo "wine-run.sh: Wine's 64-bit loader $wine64 is missing (Debian package wine64)" >&2
  exit 127
fi
headless=
if [ "${1-}" = --headless ]; then
  headless=1
  shift
fi
cache=${ZQ_WINE_CACHE-$HOME/.cache/zq-register/wine-made}
kind=${headless:+headless-}${ZQ_WINE_DPI:-96}dpi
cache_key() { zq_prefix_key wine64 libwine:amd64; }
if [ "${1-}" = --cache-entry ]; then
  [ -n "$cache" ] || exit 1
  echo "$cache/$(cache_key)/$kind"
  exit
fi
export WINEPREFIX=${ZQ_WINEPREFIX:-$HOME/.cache/zq-register/wine${ZQ_WINE_DPI:+-${ZQ_WINE_DPI}dpi}}${headless:+-headless}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers, no desktop menus.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}

# Makes the prefix: Wine's start-up of a new prefix, then the settings of
# its kind.
make_prefix() {
  "$wine64" wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  if [ -n "$headless" ]; then
    "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    /usr/lib/wine/wineserver -w 2>/dev/null || true
  fi
  if [ -n "${ZQ_WINE_DPI-}" ]; then
    "$wine64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
      /d "$ZQ_WINE_DPI" /f >/dev/null 2>&1
    /usr/lib/wine/wineserver -w 2>/dev/null || true
  fi
}

mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  # A prefix is made once its registry is on disk.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    key=
    [ -z "$cache" ] || key=$(cache_key)
    if [ -n "$key" ] && zq_copy_made_prefix "$WINEPREFIX" "$cache/$key/$kind" system.reg; then
      echo "wine-run.sh: copied the made prefix $cache/$key/$kind" >&2
    else
      make_prefix
      # Kept only when Wine's start-up wrote the registry whole.
      if [ -n "$key" ] &&
        zq_prefix_registry_whole "$WINEPREFIX" &&
        kept=$(zq_keep_made_prefix "$WINEPREFIX" "$cache" "$key" "$kind") && [ -n "$kept" ]; then
        echo "wine-run.sh: made the prefix $WINEPREFIX, kept as $kept" >&2
      fi
    fi
  fi
) 9>"$WINEPREFIX.lock"

if [ -n "$headless" ]; then
  unset DISPLAY WAYLAND_DISPLAY
fi
# Bounded, and ended with every process of its session when it does not
# end by itself: a Wine process left behind would hold the prefix.
end_session() { timeout -k 5 30 /usr/lib/wine/wineserver -k 2>/dev/null || true; }
zq_run_wine_program wine-run.sh end_session "$wine64" "$@"
