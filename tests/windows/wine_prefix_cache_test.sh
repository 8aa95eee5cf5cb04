#!/usr/bin/env bash
# The cache of made 64-bit prefixes: the first prefix of a kind is made and
# kept as that kind's entry, and a later one is a copy of the entry that
# runs programs, with no Wine start-up of its own; each kind (headless or
# not, DPI) has an entry of its own under one key, a changed wrapper has
# another key and its keeping removes the old keys' entries; an empty
# ZQ_WINE_CACHE turns the cache off.
#   wine_prefix_cache_test.sh WINE_RUN
set -euo pipefail
run=$1
work=$(mktemp -d)
end_sessions() {
  local prefix
  for prefix in "$work"/*-headless; do
    WINEPREFIX=$prefix timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap end_sessions EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
export ZQ_WINE_CACHE=$work/cache
entry=$("$run" --headless --cache-entry)
key_folder=$(dirname "$entry")
case $entry in
"$work/cache/"?*/headless-96dpi) ;;
*) fail "the entry $entry is not a headless 96 DPI one in the cache $work/cache" ;;
esac

# An entry of an older key, which the first keeping removes.
mkdir -p "$work/cache/0123456789abcdef/headless-96dpi"
touch "$work/cache/0123456789abcdef/headless-96dpi/system.reg"

ZQ_WINEPREFIX=$work/first timeout 240 "$run" --headless cmd /c exit 2>"$work/first.err" ||
  fail "the first program: exit status $?: $(cat "$work/first.err")"
grep -qF "made the prefix $work/first-headless, kept as $entry" "$work/first.err" ||
  fail "no line naming the made prefix and its entry: $(cat "$work/first.err")"
[ -f "$entry/system.reg" ] || fail "the entry $entry holds no registry"
[ ! -e "$work/cache/0123456789abcdef" ] || fail "the older key's entry is still there"
[ "$(find "$work/cache" -mindepth 1 -maxdepth 1)" = "$key_folder" ] ||
  fail "the cache holds more than the key's folder: $(ls -A "$work/cache")"

# A mark in the entry shows that the next prefix is its copy.
printf 'kept\r\n' >"$entry/drive_c/zq-mark.txt"
out=$(ZQ_WINEPREFIX=$work/second timeout 120 "$run" --headless cmd /c type 'C:\zq-mark.txt' \
  2>"$work/second.err") || fail "the copy's program: exit status $?: $(cat "$work/second.err")"
[ "$(tr -d '\r' <<<"$out")" = kept ] || fail "the copy's program read '$out', not the entry's mark"
grep -qF "copied the made prefix $entry" "$work/second.err" ||
  fail "no line naming the copy: $(cat "$work/second.err")"
if grep -q "made the prefix" "$work/second.err"; then
  fail "Wine made a prefix that the cache holds"
fi

# Each kind's entry beside the others, under the same key.
[ "$(ZQ_WINE_DPI=144 "$run" --headless --cache-entry)" = "$key_folder/headless-144dpi" ] ||
  fail "the 144 DPI entry is not beside the 96 DPI one"
[ "$("$run" --cache-entry)" = "$key_folder/96dpi" ] ||
  fail "the entry of a prefix with a display is not beside the headless one"

# Another version of the wrapper has another key in the same cache.
cp "$run" "$work/wine-run.sh"
cp "$(dirname "$run")/lib.sh" "$work/lib.sh"
echo "# another version" >>"$work/wine-run.sh"
other=$("$work/wine-run.sh" --headless --cache-entry)
[ "$(dirname "$other")" != "$key_folder" ] || fail "a changed wrapper has the same key: $other"
[ "$(dirname "$(dirname "$other")")" = "$work/cache" ] ||
  fail "the changed wrapper's entry $other is elsewhere"

# No cache at all.
if none=$(ZQ_WINE_CACHE='' "$run" --headless --cache-entry); then
  fail "an empty ZQ_WINE_CACHE still names an entry: $none"
fi
echo "ok: made and kept as $entry, then copied from it"
