#!/usr/bin/env bash
# Builds the Windows programs with Debian's MinGW-w64 and packs one zip per
# machine for players:
#   dist/zq-register-<version>-win32.zip   (32-bit, i686)
#   dist/zq-register-<version>-win64.zip   (64-bit, x86-64)
# each holding, at its top so that unpacking it into the game's folder puts
# the program beside zq.sav: zq-register.exe, zq-register-readme.txt
# (Japanese and English) and zq-register-license.txt. The names are the
# tool's own, so that they never overwrite a file of the game.
# Installs the cross compilers first when they are missing (needs root).
# ZQ_RANKING_HOST, when set, is the ranking server's host name to build in.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

packages=(cmake g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64)
scripts/install-packages.sh "${packages[@]}"

version=$(sed -n 's/^project(zq_register VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
host_option=()
if [ -n "${ZQ_RANKING_HOST-}" ]; then
  host_option=("-DZQ_RANKING_HOST=$ZQ_RANKING_HOST")
fi

mkdir -p dist
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
for pair in i686:win32 x86_64:win64; do
  arch=${pair%%:*}
  name=${pair#*:}
  build=build-$name-release
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF "${host_option[@]}" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target zq-register >/dev/null
  scripts/check-windows-program.sh "$build/src/zq-register.exe" "$arch"

  folder=$staging/$name
  mkdir -p "$folder"
  cp "$build/src/zq-register.exe" "$folder/"
  "$arch-w64-mingw32-strip" "$folder/zq-register.exe"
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
  zip_file=$top/dist/zq-register-$version-$name.zip
  rm -f "$zip_file"
  (cd "$folder" && cmake -E tar cf "$zip_file" --format=zip "${files[@]}")
  echo "$zip_file"
done
