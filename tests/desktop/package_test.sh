#!/bin/bash
# Builds the Debian package from a build folder, unpacks it into a scratch
# folder and checks what it holds: exactly the tool's files (none of the
# service's), its licence and changelog, its dependencies, a desktop entry and AppStream metainfo that
# validate, icons of the theme's sizes, a manual page that formats cleanly,
# and a program that starts.
#
#   package_test.sh BUILD_FOLDER APP_ID SOURCE_FOLDER
set -euo pipefail

build=$1
app_id=$2
source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
root=$scratch/root
dpkg-deb -x "$deb" "$root"

expected=$(sort <<LIST
usr/bin/zq-register
usr/bin/zq-register-open
usr/libexec/zq-register/zq-register-choose-folder
usr/share/applications/$app_id.desktop
usr/share/doc/zq-register/changelog.Debian.gz
usr/share/doc/zq-register/copyright
usr/share/icons/hicolor/16x16/apps/zq-register.png
usr/share/icons/hicolor/32x32/apps/zq-register.png
usr/share/icons/hicolor/48x48/apps/zq-register.png
usr/share/icons/hicolor/256x256/apps/zq-register.png
usr/share/man/man1/zq-register-open.1.gz
usr/share/man/man1/zq-register.1.gz
usr/share/metainfo/$app_id.metainfo.xml
usr/share/mime/packages/zq-register.xml
LIST
)
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] ||
  fail "the package's files differ from the tool's:$(diff <(echo "$expected") <(echo "$actual"))"
[ -x "$root/usr/bin/zq-register" ] && [ -x "$root/usr/bin/zq-register-open" ] ||
  fail "the programs are not executable"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 qt6-wayland fonts-ipafont-gothic; do
  [[ ",$depends," =~ [,\ ]$needed[\ ,] ]] || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = zq-register ] || fail "package name"

# The package names the ranking host it is built for; one for localhost
# says that it is for a local test server, one for a real host does not.
host=$(sed -n 's/^ZQ_RANKING_HOST:STRING=//p' "$build/CMakeCache.txt")
description=$(dpkg-deb -f "$deb" Description)
if [ "$host" = localhost ]; then
  grep -q "for a local test server" <<<"$description" || fail "a localhost package does not say so: $description"
else
  grep -qF "$host" <<<"$description" || fail "the description lacks the host $host: $description"
fi
cmake -S "$source" -B "$scratch/real-host" -DZQ_RANKING_HOST=ranking.example.org \
  -DZQ_TESTS=OFF -DZQ_WITH_SERVER=OFF >"$scratch/real-host.log" 2>&1 ||
  { cat "$scratch/real-host.log" >&2; fail "configuring for a real host"; }
real_description=$(grep -A4 'CPACK_PACKAGE_DESCRIPTION ' "$scratch/real-host/CPackConfig.cmake")
grep -q "ranking.example.org" <<<"$real_description" && ! grep -q "local test server" <<<"$real_description" ||
  fail "the description of a real host's package: $real_description"

desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=zq-register-open %f' "$desktop" || fail "the entry does not open files"
grep -qx 'MimeType=application/x-zq-records;' "$desktop" || fail "the entry takes no zq.sav"
grep -qx 'StartupWMClass=zq-register' "$desktop" ||
  fail "X11 desktops cannot match the window (WM_CLASS zq-register) to the entry"
# A file named zq.sav gets the type, and the type opens with the entry: the
# databases that the packaging triggers build, built here in the scratch tree.
update-mime-database "$root/usr/share/mime" >/dev/null
grep -qx 'application/x-zq-records:zq.sav' "$root/usr/share/mime/globs" ||
  fail "files named zq.sav get no type"
update-desktop-database "$root/usr/share/applications"
grep -qx "application/x-zq-records=$app_id.desktop;" \
  "$root/usr/share/applications/mimeinfo.cache" || fail "the type does not open with the entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

# PNG: width and height as big-endian words at offsets 16 and 20.
for size in 16 32 48 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/zq-register.png
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(( (w1 << 24) | (w2 << 16) | (w3 << 8) | w4 ))
  height=$(( (h1 << 24) | (h2 << 16) | (h3 << 8) | h4 ))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
    fail "the ${size}x$size icon is ${width}x$height"
done

# The licence in Debian's machine-readable form, with the terms of LICENSE
# word for word, and a changelog that dpkg reads without a warning.
copyright=$root/usr/share/doc/zq-register/copyright
head -1 "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not in the machine-readable format"
grep -qx "Files: \*" "$copyright" && grep -qx "Copyright: 2026 zq-register developers" "$copyright" &&
  grep -qx "License: Expat" "$copyright" || fail "the copyright file's header: $(cat "$copyright")"
terms=$(sed -n '/^ Permission/,$p' "$copyright" | sed -e 's/^ //' -e 's/^\.$//')
[ "$terms" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] ||
  fail "the copyright file's terms differ from LICENSE"
parsed=$(zcat "$root/usr/share/doc/zq-register/changelog.Debian.gz" | dpkg-parsechangelog -l- 2>&1) ||
  fail "dpkg-parsechangelog: $parsed"
grep -q "warning" <<<"$parsed" && fail "the changelog: $parsed"
grep -qx "Version: $(dpkg-deb -f "$deb" Version)" <<<"$parsed" ||
  fail "the changelog's version is not the package's: $parsed"

man_page=$root/usr/share/man/man1/zq-register.1.gz
warnings=$(zcat "$man_page" | groff -t -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
text=$(zcat "$man_page" | groff -t -man -Tutf8 -P-cbou 2>/dev/null)
for section in OPTIONS FILES TIME-OUTS "EXIT STATUS" EXAMPLES zq-register-open; do
  grep -q "$section" <<<"$text" || fail "the manual page has no $section"
done
[ "$(zcat "$root/usr/share/man/man1/zq-register-open.1.gz")" = ".so man1/zq-register.1" ] ||
  fail "zq-register-open's page does not lead to zq-register's"

# The packaged program starts: without a display it says so and ends with 0.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/zq-register" 2>&1) ||
  fail "the packaged program failed: $out"
grep -q "no display" <<<"$out" || fail "the packaged program said: $out"
echo "package ok: $(basename "$deb")"
