#!/bin/bash
# The players' zips are the same bytes however and wherever they are built:
# scripts/build-windows.sh run in two copies of the checkout's files, at
# paths of different lengths (one with a space), one after the other, gives
# the same dist/SHA256SUMS.
#
#   reproducible_zips_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The checkout's files as they stand (also those not committed yet).
copy_to() {
  mkdir -p "$1"
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - -cf -) | tar -xf - -C "$1"
}
copies=("$work/a" "$work/second copy/with a longer path")
for copy in "${copies[@]}"; do
  copy_to "$copy"
  # The compiler cache serves both copies: the build writes no path of its
  # own into what it compiles.
  (cd "$copy" && CCACHE_BASEDIR=$copy timeout 900 scripts/build-windows.sh >"$copy.log" 2>&1) ||
    fail "build-windows.sh in $copy: $(tail -20 "$copy.log")"
  [ -s "$copy/dist/SHA256SUMS" ] || fail "no dist/SHA256SUMS in $copy"
done
if ! diff "${copies[0]}/dist/SHA256SUMS" "${copies[1]}/dist/SHA256SUMS"; then
  for zip in "${copies[0]}"/dist/*.zip; do
    cmp -l "$zip" "${copies[1]}/dist/${zip##*/}" | head -5 >&2 || true
  done
  fail "two builds of the same files gave different zips"
fi
echo "the same zips twice: $(tr '\n' ' ' <"${copies[0]}/dist/SHA256SUMS")"
