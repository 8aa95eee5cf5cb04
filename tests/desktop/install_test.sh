#!/bin/bash
# `cmake --install` as a newcomer types it: after the whole build it puts
# the tool's files in place; in a build folder that is configured but not
# built whole (as after the demo, which builds a few targets only) it stops
# before installing anything, with one line that says what to build.
#
#   install_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail

source_dir=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The whole build: the tool, its launcher and its desktop files.
cmake --install "$build" --prefix "$scratch/whole" >"$scratch/whole.log" 2>&1 ||
  { cat "$scratch/whole.log" >&2; fail "cmake --install after the whole build"; }
for file in bin/zq-register bin/zq-register-open libexec/zq-register/zq-register-choose-folder share/man/man1/zq-register.1.gz \
  share/doc/zq-register/copyright share/icons/hicolor/256x256/apps/zq-register.png; do
  [ -e "$scratch/whole/$file" ] || fail "the install lacks $file"
done
[ ! -e "$scratch/whole/bin/zq-rankd" ] || fail "a plain install put the service in place"

# Configured only: nothing installed, and the one line names the build.
partial="$scratch/partial build"
cmake -S "$source_dir" -B "$partial" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; fail "configuring"; }
for component in "" "--component service"; do
  status=0
  # shellcheck disable=SC2086 # the component option is two words or none
  out=$(cmake --install "$partial" --prefix "$scratch/partial-root" $component 2>&1) || status=$?
  [ $status != 0 ] || fail "cmake --install $component succeeded on an unbuilt folder"
  grep -qF "build everything first: cmake --build $partial" <<<"$out" ||
    fail "cmake --install $component did not say what to build: $out"
  [ ! -e "$scratch/partial-root" ] || fail "cmake --install $component left a partial tree"
done
echo "install ok"
