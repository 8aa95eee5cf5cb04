#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (preset fuzz), and runs each one for a bounded
# time, starting from its seed corpus in fuzz/corpus/<target>/, as many
# targets at once as there are jobs. The inputs that a run finds go to a
# scratch folder, not into the repository.
#
#   FUZZ_SECONDS    seconds per target (default 60; seven targets: the
#                   tool's four and the ranking service's three)
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   FUZZ_JOBS       parallel compile jobs, and targets fuzzed at once
#                   (default: the number of cores)
#
# A failing input is kept as <build>/fuzz-artifacts/<target>-crash-...;
# run the target on that file to reproduce it.
#
#   scripts/run-fuzz.sh [--build-only]
#
# --build-only builds the targets and fuzzes nothing (the test command
# builds them while other tests run).
set -euo pipefail
build_only=0
case "${1-}" in
  --build-only) build_only=1 ;;
  '') ;;
  *) echo "usage: run-fuzz.sh [--build-only]" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib.sh"
zq_use_ccache
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

# The longest input worth trying for each target.
declare -A max_len=(
  [command_line]=4096
  [identity]=2048
  [record_file]=1600
  [http_reply]=24000
  [registration]=1024
  [page_query]=1024
  [cp932_text]=256
)
targets=(command_line identity record_file http_reply registration page_query cp932_text)

cmake -S "$top" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/%/_fuzzer}"
[ $build_only = 0 ] || exit 0

artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target's run; its output and its exit status go to files in logs.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
fuzz() {
  local target=$1 work status=0
  work=$(mktemp -d)
  # The targets change into scratch folders of their own, so every path
  # given to them is absolute.
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len="${max_len[$target]}" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "$work" "$top/fuzz/corpus/$target" \
    >"$logs/$target.log" 2>&1 || status=$?
  echo $status >"$logs/$target.status"
  rm -rf "$work"
}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  echo "== fuzzing $target for ${seconds}s"
  fuzz "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  if [ "$(cat "$logs/$target.status" 2>/dev/null)" = 0 ]; then
    echo "== $target"
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$logs/$target.log" || true
  else
    echo "!! $target failed; its output:"
    tail -n 60 "$logs/$target.log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets failed: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
echo "All fuzz targets ran ${seconds}s each without a finding."
