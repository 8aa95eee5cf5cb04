#!/usr/bin/env bash
# Builds the Windows programs with Debian's MinGW-w64 and packs one zip per
# machine:
#
#   scripts/build-windows.sh --host ranking.example.org
#
# builds the zips that players get, for the ranking server at that host:
#   dist/zq-register-<version>-win32.zip   (32-bit, i686)
#   dist/zq-register-<version>-win64.zip   (64-bit, x86-64)
# Without --host (or with a host on the machine itself) the programs talk to
# a ranking server on the player's own machine (localhost): test builds,
# named dist/zq-register-<version>-local-test-win32.zip and -win64.zip, whose
# read-me says so in its first lines.
# each holding, at its top so that unpacking it into the game's folder puts
# the program beside zq.sav: zq-register.exe, zq-register-readme.txt
# (Japanese and English) and zq-register-license.txt. The names are the
# tool's own, so that they never overwrite a file of the game.
# The programs come from the test command's Windows builds (build-win32/,
# build-win64/: presets win32 and win64) when there are some and no host is
# given, else from builds of the program alone (build-win32-release/,
# build-win64-release/: presets win32-release and win64-release).
# Two builds of one commit give the same zips, wherever they are built:
# dist/SHA256SUMS lists their hashes for players and packagers to check.
# Installs the cross compilers first when they are missing (needs root).
set -euo pipefail

usage() {
  echo "usage: build-windows.sh [--host RANKING_HOST]" >&2
  exit 2
}
host=''
while [ $# -gt 0 ]; do
  case "$1" in
  --host)
    [ $# -ge 2 ] && [ -n "$2" ] || usage
    host=$2
    shift 2
    ;;
  *) usage ;;
  esac
done

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/lib.sh
zq_use_ccache

packages=(cmake g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64)
zq_install_packages "${packages[@]}"

# The zips' entries carry the time of the commit they were built from
# (SOURCE_DATE_EPOCH when set; 1980-01-01, the earliest a zip holds, outside
# a git checkout), not the time of the build.
source_date=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || echo 315532800)}

mkdir -p dist
zips=()
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
for pair in i686:win32 x86_64:win64; do
  arch=${pair%%:*}
  name=${pair#*:}
  # Without a host, the program of the test command's Windows build when
  # there is one (the same configuration, whose tests ran on it): after
  # scripts/run-tests.sh there is nothing left to build), unless that build
  # names its server otherwise (the 32-bit one names it by address for its
  # tests under qemu). Else a build of the program alone, the same but for
  # its tests.
  if [ -z "$host" ] && grep -qx 'ZQ_RANKING_HOST:STRING=localhost' \
    "build-$name/CMakeCache.txt" 2>/dev/null; then
    preset=$name
    cmake --build --preset "$name-program" -j"$(nproc)" >/dev/null
  else
    preset=$name-release
    cmake --preset "$preset" ${host:+"-DZQ_RANKING_HOST=$host"} >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)" >/dev/null
  fi
  build=build-$preset
  version=$(zq_version "$build")
  scripts/check-windows-program.sh "$build/src/zq-register.exe" "$arch"

  folder=$staging/$name
  mkdir -p "$folder"
  cp "$build/src/zq-register.exe" "$folder/"
  # strip writes a time stamp into the program: the commit's, not the clock's.
  SOURCE_DATE_EPOCH=$source_date "$arch-w64-mingw32-strip" "$folder/zq-register.exe"
  # The read-me that the build made with its ranking page address, as
  # Windows' own editors read it best: UTF-8 with a byte order mark (the
  # build gave it CRLF line ends).
  {
    printf '\xef\xbb\xbf'
    cat "$build/zq-register-readme.txt"
  } >"$folder/zq-register-readme.txt"
  # The licence, named as the tool's own file.
  sed 's/$/\r/' LICENSE >"$folder/zq-register-license.txt"
  files=(zq-register.exe zq-register-readme.txt zq-register-license.txt)
  # "local-test" for a program that talks to the player's own machine.
  label=$(cat "$build/zq-package-label.txt")
  zip_file=$top/dist/zq-register-$version-${label:+$label-}$name.zip
  rm -f "$zip_file"
  # The same entries, times and modes whoever packs them: two builds of one
  # commit give the same zip, which anyone can check against dist/SHA256SUMS.
  (cd "$folder" && python3 -c '
import sys, time, zipfile
stamp = time.gmtime(int(sys.argv[1]))[:6]
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as archive:
    for name in sys.argv[3:]:
        entry = zipfile.ZipInfo(name, stamp)
        entry.external_attr = 0o644 << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(name, "rb") as data:
            archive.writestr(entry, data.read(), compresslevel=9)
' "$source_date" "$zip_file" "${files[@]}")
  zips+=("$(basename "$zip_file")")
  echo "$zip_file"
done
(cd dist && sha256sum "${zips[@]}" >SHA256SUMS)
echo "$top/dist/SHA256SUMS"
