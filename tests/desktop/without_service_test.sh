#!/bin/bash
# The tool configures with -DZQ_WITH_SERVER=OFF while SQLite, the service's
# one dependency, cannot be found, and then has the program but none of the
# service's targets.
#
#   without_service_test.sh SOURCE_FOLDER
set -euo pipefail

source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$source_dir" -B "$scratch/build" -DZQ_WITH_SERVER=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; fail "configuring without the service"; }
targets=$(cmake --build "$scratch/build" --target help)
grep -q "zq-register" <<<"$targets" || fail "no zq-register target"
for service_target in rank_zq_cgi zq_admin zq_ranking_service; do
  if grep -qw "$service_target" <<<"$targets"; then
    fail "the service's $service_target is still built"
  fi
done
echo "the tool configures without the service"
