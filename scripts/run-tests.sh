#!/usr/bin/env bash
# Sets up a fresh Debian machine for the tests and runs every one of them:
# the Windows programs (32-bit and 64-bit, cross-compiled with MinGW-w64,
# their tests under Wine), the normal build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer running the same tests,
# then the fuzz targets for a bounded time. Needs root for apt and for the network namespaces
# that the network tests make. Each build is a preset of CMakePresets.json,
# made once a run in build-<preset>/ (the normal one in build/); at its end
# the script prints each stage's time.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/lib.sh

packages=(
  build-essential cmake pkg-config git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libqt6test6 fonts-ipafont-gothic xvfb xauth xdotool
  qt6-wayland weston desktop-file-utils appstream dpkg-dev groff-base shared-mime-info
  # xclip pastes Japanese into the whole-program runs; x11-apps (xwd) and
  # netpbm take the screenshots of scripts/screenshot-windows.sh
  xclip x11-apps netpbm
  nginx-light fcgiwrap tinyproxy squid
  libsqlite3-dev sqlite3 libfcgi-dev spawn-fcgi libpq-dev postgresql
  # python3 reads the browser's page and checks the icon file against its
  # drawings
  chromium python3 systemd wrk
  # clang builds the fuzz targets; lld links the Linux builds
  clang libclang-rt-14-dev lld
  # libcap2-bin: setcap for the demo's nginx on port 80 as a user
  curl iproute2 util-linux procps psmisc libcap2-bin
  # MinGW-w64: the Windows programs, and windres with its preprocessor for
  # the resource script that the Linux build compiles too; Wine runs the
  # 64-bit program's tests
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64-win32 googletest wine wine64
  # Debian's 32-bit Wine runs the 32-bit program's tests, itself run by
  # qemu-i386 (scripts/wine32-run.sh)
  wine32:i386 qemu-user-static
  locales
)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
zq_install_packages "${packages[@]}"
# The packaged proxies and web server start themselves on installation;
# the tests run their own instances.
for service in nginx tinyproxy squid fcgiwrap postgresql; do
  (systemctl stop "$service" || service "$service" stop) >/dev/null 2>&1 || true
done

# The Wine locales that the Windows tests run the program in (Japanese,
# Chinese with the ANSI code page 936, English).
for locale in ja_JP.UTF-8 zh_CN.UTF-8 en_US.UTF-8; do
  if ! locale -a | grep -qix "${locale/UTF-8/utf8}"; then
    sed -i -E "s/^# *($locale UTF-8)/\1/" /etc/locale.gen
    grep -q "^$locale UTF-8" /etc/locale.gen || echo "$locale UTF-8" >>/etc/locale.gen
    regenerate_locales=1
  fi
done
if [ -n "${regenerate_locales-}" ]; then
  locale-gen >/dev/null
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
zq_use_ccache

# Each stage's time, printed at the end (also when a stage fails), with
# how busy the machine's processors were meanwhile (all of its work, the
# stages in the background included): a stage near 100 % is bound by the
# processors, one far below by waiting.
stage_times=()
stage_name=
stage_started=0
stage_ticks=
# The processors' busy and idle time so far, in ticks, summed over all.
cpu_ticks() {
  local cpu user nice system idle iowait irq softirq steal
  read -r cpu user nice system idle iowait irq softirq steal _ </proc/stat
  echo "$((user + nice + system + irq + softirq + steal)) $((idle + iowait))"
}
stage() {
  end_stage
  stage_name=$1
  stage_started=$SECONDS
  stage_ticks=$(cpu_ticks)
  echo "=== $stage_name"
}
end_stage() {
  if [ -n "$stage_name" ]; then
    local busy idle busy_now idle_now share=0
    read -r busy idle <<<"$stage_ticks"
    read -r busy_now idle_now <<<"$(cpu_ticks)"
    if [ $((busy_now - busy + idle_now - idle)) -gt 0 ]; then
      share=$((100 * (busy_now - busy) / (busy_now - busy + idle_now - idle)))
    fi
    stage_times+=("$(printf '%5d s  %3d %% busy  %s' $((SECONDS - stage_started)) "$share" "$stage_name")")
    stage_name=
  fi
}
print_times() {
  local status=$?
  end_stage
  # A failure stops the run while the 32-bit tests may still run beside it.
  if [ -n "${win32_tests-}" ] && kill -0 "$win32_tests" 2>/dev/null; then
    touch "$linux_built.never"
    echo "=== Waiting for the Windows win32 tests to end ($win32_log)"
    wait "$win32_tests" || true
  fi
  echo "=== Stage times (whole run: $((SECONDS / 60)) min $((SECONDS % 60)) s)"
  printf '%s\n' "${stage_times[@]}"
  [ $status -eq 0 ] || echo "=== FAILED (exit status $status)"
}
trap print_times EXIT

# Each configuration is a preset of CMakePresets.json, built once a run in
# its folder there. Many tests spend most of their time waiting (on Wine,
# a display, a peer's time-out), so ctest runs one more test at once than
# the machine has cores (not bounded by the load average: ctest then waits
# for the load to drop even with no test running, for ever on a busy
# machine); tests that must not overlap say so with RESOURCE_LOCK or
# RUN_SERIAL, and the test presets hold each build's time-out and filter.
build() {
  cmake --preset "$@" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
}
run_ctest() {
  ctest --preset "$@" -j$((jobs + 1))
}

# Windows: both programs are built in the configuration that players get
# and run their tests, the 64-bit one under Wine, the 32-bit one under
# 32-bit Wine run by qemu-i386, in a prefix made once here (some minutes).
# The 32-bit tests share that prefix and so run one after the other, each
# under qemu on one core: they run in the background beside the next
# stages, and their output follows the Linux tests. They hold the prefix's
# session lock until they end; then the 32-bit whole-program rows run in
# the same background. The Linux tests wait for the prefix.
stage "Windows win32: build"
# Under qemu, the 32-bit program's name look-ups crash it: the build whose
# whole-program rows run there names its server by address (the players'
# 32-bit zip is built apart, for localhost).
build win32 -DZQ_RANKING_HOST=127.0.0.1
win32_log=$top/build-win32/run-tests.log
win32_prefix=$top/build-win32/wine32
# Locked here, before the background starts, so that nothing can take it
# in between; the background keeps the lock and this shell lets it go.
# Its programs do not inherit the lock: a Wine process that outlived them
# would hold it.
win32_rows='^e2e_windows32\.'
win32_lock=$(ZQ_WINEPREFIX=$win32_prefix scripts/wine32-run.sh --session-lock)
exec 9>"$win32_lock"
if ! flock -w 600 9; then
  echo "$win32_lock: still held after 600 s by another run's 32-bit programs" >&2
  exit 1
fi
# Once they end, the same background runs the 32-bit whole-program rows
# (a test of the normal build, so it waits for that build), which would
# otherwise hold one of the Linux tests' places while waiting for the
# prefix's session.
linux_built=$top/build-win32/.zq-linux-built
rm -f "$linux_built" "$linux_built.never"
(
  started=$SECONDS
  status=0
  run_ctest win32 >"$win32_log" 2>&1 9>&- || status=$?
  # The session lock is this shell's alone now: let it go for the rows.
  exec 9>&-
  if [ $status -eq 0 ]; then
    # Until the build is there, or the run has stopped before it.
    until [ -f "$linux_built" ] || [ -f "$linux_built.never" ]; do
      sleep 2
    done
    if [ -f "$linux_built" ]; then
      ctest --preset linux -R "$win32_rows" >>"$win32_log" 2>&1 || status=$?
    else
      echo "The run stopped before the Linux build: no 32-bit whole-program rows" >>"$win32_log"
    fi
  fi
  echo $((SECONDS - started)) >"$win32_log.seconds"
  exit $status
) &
win32_tests=$!
exec 9>&-
stage "Windows win64: build"
build win64
stage "Windows win64: tests"
run_ctest win64

# The download for players, which a whole-program test unpacks and runs:
# packed from the programs just built.
stage "Windows zips"
zips=$(scripts/build-windows.sh)
echo "$zips"
win64_zip=$(grep -- '-win64\.zip$' <<<"$zips")

stage "Linux: build"
build linux -DZQ_WINDOWS_PROGRAM="$top/build-win64/src/zq-register.exe" \
  -DZQ_WINDOWS_ZIP="$win64_zip" \
  -DZQ_WINDOWS32_PROGRAM="$top/build-win32/src/zq-register.exe" \
  -DZQ_WINDOWS32_PREFIX="$win32_prefix"
touch "$linux_built"

# The sanitizer build and the fuzz targets, while the 32-bit tests leave a
# core free.
stage "Linux with sanitizers: build"
build asan
stage "Fuzzing: build"
scripts/run-fuzz.sh --build-only

# Making the 32-bit prefix under qemu is what suffers most from a busy
# machine (wineboot took more than 420 s three times beside the Linux
# tests): those start once it is made, while its tests may still run.
stage "Windows win32: waiting for the prefix"
while kill -0 "$win32_tests" 2>/dev/null &&
  ! ZQ_WINEPREFIX=$win32_prefix scripts/wine32-run.sh --made; do
  sleep 2
done

stage "Linux: tests"
linux_status=0
run_ctest linux -E "$win32_rows" || linux_status=$?

stage "Windows win32: waiting for the tests"
win32_status=0
wait "$win32_tests" || win32_status=$?
echo "--- Windows win32 tests ($win32_log)"
cat "$win32_log"
end_stage
stage_times+=("$(printf '%5d s  %9s  %s' "$(cat "$win32_log.seconds")" "" \
  "Windows win32: tests and whole-program rows (in the background, from the win64 build on)")")
[ $win32_status = 0 ] || exit $win32_status
[ $linux_status = 0 ] || exit $linux_status

# The sanitizer build runs the tests of the programs' own code; the tests
# of scripts, packages and deployment, which run the same programs in the
# same way, ran above (the preset's filter).
stage "Linux with sanitizers: tests"
run_ctest asan

# The fuzz targets: every input of their corpora once, then a short search
# (the build, made above, is only checked).
stage "Fuzzing"
FUZZ_SECONDS=${FUZZ_SECONDS:-10} scripts/run-fuzz.sh
end_stage
echo "All tests passed."
