#!/bin/bash
# The deployment guide's first step as a ranking host meets it: a machine
# with neither Qt nor MinGW-w64. In a mount namespace where Qt's CMake
# packages and programs and every MinGW-w64 program and header are hidden,
# it runs the guide's own cmake commands (server/README.md, step 1) on a
# scratch build folder, installs into a scratch root, and checks that the
# two programs and their manual pages are there and work.
#
#   service_only_build_test.sh SOURCE_FOLDER
set -euo pipefail

source_dir=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

# The guide's cmake lines of step 1, in their order.
commands=$(sed -n '/^\*\*1\. Build and install/,/^\*\*2\./p' "$source_dir/server/README.md" |
  sed -n 's/^    \(cmake .*\)$/\1/p')
[ "$(wc -l <<<"$commands")" -ge 3 ] || fail "the guide's step 1 has no cmake commands: $commands"
grep -q -- "-DZQ_WITH_TOOL=OFF" <<<"$commands" || fail "the guide does not build the service alone"

if [ "${ZQ_HIDDEN-}" != 1 ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # Into a mount namespace of our own (as root, or as a mapped root).
  namespace=(unshare -m --propagation private)
  [ "$(id -u)" = 0 ] || namespace=(unshare -r -m --propagation private)
  if ! "${namespace[@]}" true 2>/dev/null; then
    echo "SKIPPED: no mount namespace here"
    exit 0
  fi
  # The mounts end with the namespace, before the scratch folder goes.
  ZQ_HIDDEN=1 ZQ_SCRATCH=$scratch "${namespace[@]}" "$0" "$@"
  exit
fi
scratch=$ZQ_SCRATCH

# Hide Qt and MinGW-w64: empty folders over their trees, an empty
# non-executable file over each of their programs.
empty_dir=$scratch/empty-dir
empty_file=$scratch/empty-file
mkdir -p "$empty_dir"
: >"$empty_file"
chmod 644 "$empty_file"
shopt -s nullglob
for dir in /usr/lib/*/cmake/Qt6* /usr/lib/qt6 /usr/lib/*/qt6 /usr/share/qt6 \
  /usr/*-w64-mingw32 /usr/lib/gcc/*-w64-mingw32 /usr/share/mingw-w64; do
  mount --bind "$empty_dir" "$dir"
done
for program in /usr/bin/*-w64-mingw32-* /usr/bin/*windres* /usr/bin/qmake6 /usr/bin/moc*; do
  program=$(readlink -f "$program" || true)
  if [ -f "$program" ]; then mount --bind "$empty_file" "$program"; fi
done
shopt -u nullglob
if x86_64-w64-mingw32-windres --version >/dev/null 2>&1 || qmake6 -v >/dev/null 2>&1 || [ -e /usr/lib/x86_64-linux-gnu/cmake/Qt6/Qt6Config.cmake ]; then
  fail "MinGW-w64 or Qt is still in reach"
fi

# The guide's commands, run in the sources with the build folder moved into
# the scratch folder and the install going to a scratch root.
commands=${commands//build-service/$scratch/build-service}
cd "$source_dir"
export DESTDIR=$scratch/root
# The compiler cache serves this build although its folder is a new one
# each run: every path is hashed relative to the compiler's working folder,
# so that the scratch folder's random name is not part of the hash.
export CCACHE_BASEDIR=/ CCACHE_NOHASHDIR=1
while IFS= read -r command; do
  echo "+ $command"
  if ! eval "$command" >"$scratch/step.log" 2>&1; then
    tail -n 30 "$scratch/step.log" >&2
    fail "the guide's command failed: $command"
  fi
done <<<"$commands"

root=$scratch/root/usr/local
for program in zq-rankd zq-admin; do
  [ -x "$root/bin/$program" ] || fail "$program is not installed in bin/"
  "$root/bin/$program" --help | grep -q "usage: $program" || fail "$program --help"
  page=$root/share/man/man8/$program.8
  [ -f "$page" ] || fail "no manual page for $program"
  warnings=$(groff -t -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$program's manual page has warnings: $warnings"
done
[ ! -e "$root/bin/zq-register" ] || fail "the tool was installed too"
echo "the service builds and installs without Qt and MinGW-w64"
