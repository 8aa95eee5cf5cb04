#!/usr/bin/env bash
# The cache of made 32-bit prefixes: a prefix whose entry is there is
# copied from it, whole and at once, with no Wine run and the entry left as
# it was; an entry belongs to one set of packages and one version of the
# wrapper; an empty ZQ_WINE32_CACHE turns the cache off.
#   prefix_cache_test.sh WINE32_RUN
set -euo pipefail
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZQ_WINE32_CACHE=$work/cache
entry=$("$run" --cache-entry)
case $entry in
"$work/cache/"?*) ;;
*) fail "the entry $entry is not in the cache $work/cache" ;;
esac

# A made prefix as the cache keeps one, with what a copy could lose: a
# link, a file only its owner reads, a folder's own mode.
mkdir -p "$entry/drive_c/windows" "$entry/dosdevices"
printf '[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1\n' >"$entry/system.reg"
printf 'WINE REGISTRY Version 2\n' >"$entry/user.reg"
head -c 4096 /dev/urandom >"$entry/drive_c/windows/kept.bin"
ln -s ../drive_c "$entry/dosdevices/c:"
printf 'server\n' >"$entry/wineserver"
chmod 400 "$entry/wineserver"
chmod 751 "$entry"
touch "$entry/.zq-register-made"
before=$(cd "$work/cache" && find . -printf '%p %m %l\n' | sort && find . -type f -exec sha256sum {} + | sort)

# Making it under qemu takes minutes; a Wine run here would fail its
# bound of 2 s and say so, and the copy takes well under one.
status=0
ZQ_WINEPREFIX=$work/prefix/wine32 ZQ_WINE32_STEP_SECONDS=2 timeout 300 \
  "$run" --make-prefix --headless >"$work/out" 2>&1 || status=$?
cat "$work/out" >&2
[ $status -eq 0 ] || fail "exit status $status"
grep -q "copied the made prefix $entry" "$work/out" || fail "no line naming the copy"
if grep -q -e 'making the 32-bit Wine prefix' -e 'wineboot' "$work/out"; then
  fail "Wine was run to make a prefix that the cache holds"
fi
diff -r --no-dereference "$entry" "$work/prefix/wine32" >&2 || fail "the copy differs from the entry"
[ "$(stat -c %a "$work/prefix/wine32" "$work/prefix/wine32/wineserver")" = "751
400" ] || fail "the copy lost its modes"
[ "$(readlink "$work/prefix/wine32/dosdevices/c:")" = ../drive_c ] || fail "the link was not kept"
grep -q '"Graphics"="null"' "$work/prefix/wine32-headless/user.reg" ||
  fail "the headless copy does not name the null display driver"
[ -f "$work/prefix/wine32-headless/.zq-register-made" ] || fail "the headless copy is not marked made"
after=$(cd "$work/cache" && find . -printf '%p %m %l\n' | sort && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || fail "the cache's entry changed"

# Another version of the wrapper, or other packages, is another entry.
cp "$run" "$work/wine32-run.sh"
cp "$(dirname "$run")/lib.sh" "$work/lib.sh"
echo "# another version" >>"$work/wine32-run.sh"
other=$("$work/wine32-run.sh" --cache-entry)
[ "$other" != "$entry" ] || fail "a changed wrapper has the same entry $entry"
[ "$(dirname "$other")" = "$work/cache" ] || fail "the changed wrapper's entry $other is elsewhere"

# No cache at all.
if none=$(ZQ_WINE32_CACHE='' "$run" --cache-entry); then
  fail "an empty ZQ_WINE32_CACHE still names an entry: $none"
fi
echo "ok: copied from $entry, entries keyed by the wrapper"
