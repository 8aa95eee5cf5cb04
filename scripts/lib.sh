# shellcheck shell=bash
# What the project's shell scripts and shell tests share. Sourced, not run:
#
#   . "$top/scripts/lib.sh"
#
#   zq_use_ccache               the compiler cache for clones anywhere
#   zq_usage [FILE]             the usage text of FILE (default: the running
#                               script): its opening comment block
#   zq_missing_packages PKG...  those Debian packages not installed, one a line
#   zq_install_packages PKG...  installs the missing ones (install-packages.sh)
#   zq_version BUILD            the project's version, as CMake configured it
#   zq_page_address PORT        the ranking page of a service on this machine
#   zq_start_xvfb DIR [--run-as COMMAND] [XVFB_ARGUMENT]...
#   zq_stop_xvfb                an X server of one's own, and its end
#   zq_end_process [PID]        ends a background process and waits for it
#   zq_rows FUNCTION ROW...     FUNCTION once a row of a test's table
#   zq_without_descriptors COMMAND...
#                               COMMAND without the caller's other descriptors
#   zq_run_wine_program WRAPPER END LOADER PROGRAM [ARGUMENT]...
#                               a Wine program bounded by ZQ_WINE_RUN_SECONDS
#   zq_prefix_key PACKAGE...    the key of a made Wine prefix in a cache
#   zq_prefix_registry_whole PREFIX
#                               whether Wine's start-up wrote its registry
#   zq_copy_made_prefix PREFIX ENTRY MARKER
#   zq_keep_made_prefix PREFIX CACHE KEY [NAME]
#                               a Wine prefix copied from, and kept in, a cache
#
# Only functions and variables named zq_ or ZQ_; nothing runs on sourcing.

zq_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zq_top=$(cd "$zq_scripts/.." && pwd)

# The usage text is the comment block that opens the script, from its
# second line (after #!) to the first line that is not a comment (a blank
# one ends it too: comments after it are the code's own), printed without
# the leading "# ".
zq_usage() {
  sed -n '2,/^\([^#]\|$\)/{/^#/s/^# \{0,1\}//p}' "${1:-$0}"
}

# The compiler cache (CMakeLists.txt puts it in front of the compilers)
# serves a clone anywhere: paths under the checkout are hashed as relative
# ones, and the build folder's own path not at all. A base folder given
# already (a test that builds a copy of the checkout) stays.
zq_use_ccache() {
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$zq_top} CCACHE_NOHASHDIR=1
}

zq_missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      echo "$package"
  done
}

zq_install_packages() {
  "$zq_scripts/install-packages.sh" "$@"
}

# The version that the configured build folder BUILD wrote (CMakeLists.txt
# holds it once, in project()).
zq_version() {
  local file=$1/zq-version.txt
  [ -s "$file" ] || { echo "no $file: is $1 a configured build folder?" >&2; return 1; }
  cat "$file"
}

# The ranking page's address for a service on this machine at PORT: the
# dialog's own text (src/res/ranking_texts.h) with the host localhost, and
# the port when it is not 80.
zq_page_address() {
  local port=$1 path
  path=$(sed -n 's|^#define RANKING_PAGE_TEXT "http://" ZQ_RANKING_HOST "\([^"]*\)"$|\1|p' \
    "$zq_top/src/res/ranking_texts.h")
  if [ "$port" = 80 ]; then
    echo "http://localhost$path"
  else
    echo "http://localhost:$port$path"
  fi
}

# Starts Xvfb on a display number of its own choosing (-displayfd: it writes
# the number once it takes clients, so two servers never collide), with
# -noreset -nolisten tcp and the given arguments, and exports DISPLAY.
# DIR/display keeps the number, DIR/xvfb.log the server's output. With
# --run-as, COMMAND (a function or program) runs the server, for example as
# another user. ZQ_XVFB_PID is the server's; zq_stop_xvfb ends it. Fails,
# saying so, when no display came within 30 s.
ZQ_XVFB_PID=
zq_start_xvfb() {
  local dir=$1 run_as=() waited
  shift
  if [ "${1-}" = --run-as ]; then
    run_as=("$2")
    shift 2
  fi
  : >"$dir/display"
  "${run_as[@]}" Xvfb -displayfd 3 -noreset -nolisten tcp "$@" 3>"$dir/display" \
    >"$dir/xvfb.log" 2>&1 &
  ZQ_XVFB_PID=$!
  for ((waited = 0; waited < 300; waited++)); do
    [ -s "$dir/display" ] && break
    kill -0 "$ZQ_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start: $(tail -n 3 "$dir/xvfb.log" 2>/dev/null)" >&2
    zq_stop_xvfb
    return 1
  fi
  DISPLAY=:$(head -n 1 "$dir/display")
  export DISPLAY
}

zq_stop_xvfb() {
  zq_end_process "${ZQ_XVFB_PID-}"
  ZQ_XVFB_PID=
}

# Ends the background process PID, when one is given, and waits for it (a
# cleanup's step: it never fails).
zq_end_process() {
  [ -n "${1-}" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Runs FUNCTION once for each ROW, a table row whose fields are split at
# "|", with the row's fields as its arguments (every one, empty ones too)
# and the whole row in zq_row.
zq_rows() {
  local function=$1 fields
  shift
  for zq_row in "$@"; do
    # The "|" added keeps an empty last field, which read would drop.
    IFS='|' read -r -a fields <<<"$zq_row|"
    "$function" "${fields[@]}"
  done
}

# Runs a command with none of the caller's descriptors beyond the standard
# three: a caller such as ctest may leave its own open, and a process that
# outlives the command would keep them.
zq_without_descriptors() {
  (
    local fd
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      if [ "$fd" -gt 2 ] 2>/dev/null; then
        eval "exec $fd>&-" 2>/dev/null || true
      fi
    done
    exec "$@"
  )
}

# Runs a Windows program through Wine's LOADER, bounded (below ctest's
# time-out) by ZQ_WINE_RUN_SECONDS, 540 s by default: one that does not end
# is named on stderr (by WRAPPER, the calling script), and the command END
# then ends every process of its session, so that none is left to hold the
# prefix for the next test. Returns the program's exit code (124 when
# stopped).
#
# The program writes to files of its own, which are copied to this
# function's output as they grow, until the program has ended. A program
# that finds no Wine session running starts one: the wineserver and Wine's
# services, which outlive it and keep whatever output it had. Given the
# caller's pipes, they would hold them open, and a caller that reads to
# their end (ctest, a test's pipe) would wait for ever.
# The program runs in the foreground, as a command of this shell: started
# with & instead, each 32-bit program under qemu in a network namespace took
# some five minutes more to start (the cause was not found). The copying
# (tail) follows a stand-in process, ended once the program has, and then
# copies what is left.
zq_run_wine_program() {
  local wrapper=$1 end=$2 loader=$3 seconds=${ZQ_WINE_RUN_SECONDS:-540} status=0
  local output running out err
  shift 3
  output=$(mktemp -d "${TMPDIR:-/tmp}/zq-wine-output.XXXXXX")
  : >"$output/out"
  : >"$output/err"
  # Bounded, should this shell be killed before it can end it.
  sleep $((seconds + 60)) </dev/null >/dev/null 2>&1 &
  running=$!
  tail -s 0.1 -c +1 -f --pid="$running" "$output/out" </dev/null &
  out=$!
  tail -s 0.1 -c +1 -f --pid="$running" "$output/err" </dev/null >&2 &
  err=$!
  # In the caller's process group, so that a test that ends the group ends
  # the program too.
  zq_without_descriptors timeout --foreground -k 10 "$seconds" "$loader" "$@" \
    >"$output/out" 2>"$output/err" || status=$?
  zq_end_process "$running"
  wait "$out" "$err" || true
  rm -rf "$output"
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "$wrapper: $1: no end within $seconds s (ZQ_WINE_RUN_SECONDS); ending its session" >&2
    $end
  fi
  return $status
}

# A Wine prefix, once made, is kept as made and never run in a cache of
# made prefixes, for later runs and other clones: making one costs Wine's
# start-up of a new prefix (seconds natively, minutes under qemu), copying
# it well under a second. An entry is CACHE/KEY, or CACHE/KEY/NAME for a
# script that keeps several kinds of prefix; KEY (zq_prefix_key) names what
# makes one prefix differ from another.

# Prints the key of the prefixes that the calling script ($0) makes with the
# installed versions of the Debian packages PACKAGE...: the same packages
# and the same script make the same prefix.
zq_prefix_key() {
  {
    dpkg-query -W -f='${Package} ${Version}\n' "$@" 2>&1
    cat "$0"
  } | sha256sum | cut -c1-16
}

# Succeeds when Wine's start-up of the prefix PREFIX wrote its system
# registry whole (a start-up that failed leaves it without Windows' own
# keys): only such a prefix counts as made.
zq_prefix_registry_whole() {
  grep -q '^\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\]' "$1/system.reg" 2>/dev/null
}

# Copies the cache's ENTRY to PREFIX, when ENTRY is there and holds the
# file MARKER that a made prefix holds; PREFIX is made beside and renamed
# into place whole. Fails (and leaves no PREFIX) when there is nothing to
# copy or the copy fails.
zq_copy_made_prefix() {
  local prefix=$1 entry=$2 marker=$3
  [ -n "$entry" ] && [ -f "$entry/$marker" ] || return 1
  rm -rf "$prefix" "$prefix.new"
  cp -a "$entry" "$prefix.new" && mv -T "$prefix.new" "$prefix" || {
    rm -rf "$prefix.new"
    return 1
  }
}

# Keeps a copy of the made prefix PREFIX as the entry CACHE/KEY[/NAME]:
# copied to a folder of its own, then renamed into place (a run that kept
# the same entry first keeps its own). An entry is some hundreds of MB, and
# one of another key is not used again: the other keys' folders go, each
# renamed away first, so that a run copying from one meets a missing path
# (and makes its prefix itself), never part of one. So do copies left
# half-made by a run that was stopped. Never fails: the cache only saves
# time.
zq_keep_made_prefix() {
  local prefix=$1 cache=$2 key=$3 entry new old gone
  entry=$cache/$key${4:+/$4}
  [ ! -e "$entry" ] || return 0
  mkdir -p "$(dirname "$entry")" &&
    new=$(mktemp -d "$(dirname "$entry")/.new-XXXXXX") || return 0
  if cp -a "$prefix/." "$new/" && chmod --reference="$prefix" "$new" &&
    mv -T "$new" "$entry" 2>/dev/null; then
    echo "$entry"
  else
    rm -rf "$new"
  fi
  for old in "$cache"/*; do
    [ -d "$old" ] && [ "$old" != "$cache/$key" ] || continue
    gone=$(mktemp -u "$cache/.gone-XXXXXX")
    mv -T "$old" "$gone" 2>/dev/null && rm -rf "$gone"
  done
  find "$cache" "$(dirname "$entry")" -mindepth 1 -maxdepth 1 -name '.new-*' -mmin +120 \
    -exec rm -rf {} + 2>/dev/null || true
}
