#!/usr/bin/env bash
# Runs a 32-bit Windows program under Debian's 32-bit Wine (wine32:i386) on
# a machine whose kernel cannot execute 32-bit x86 code, and passes its exit
# code on:
#   scripts/wine32-run.sh [--headless] program.exe [arguments...]
#
# Such a kernel has no usable 32-bit code segment, so no Wine mode that runs
# 32-bit code inside a 64-bit process can work. Instead the 32-bit Wine
# itself runs under qemu-i386 (qemu-user-static): in a user namespace of its
# own (unshare --user --map-root-user --mount), which gets its own
# binfmt_misc, qemu-i386-static is registered for i386 ELF programs, so
# that Wine's loader and every 32-bit program it starts go through qemu.
# QEMU_PAGESIZE=65536 cuts Wine's start under qemu from about 53 s of CPU
# to about 5 s. The wineserver is Debian's 64-bit one, run natively and
# kept alive (-p) between runs; end it with `wineserver -k` (WINEPREFIX).
#
# ZQ_WINEPREFIX names the prefix (default: ~/.cache/zq-register/wine32).
# ZQ_WINE_RUN_SECONDS bounds the program's run (default 1500 s).
# --headless: a prefix beside it (suffix "-headless") whose windows go to
# Wine's null display driver. Both are made on first use, together: the
# prefix is made once (some minutes under qemu) and the headless one is a
# copy of it with the null driver set. Needs root (the user namespace's
# mounts).
#
#   scripts/wine32-run.sh --make-prefix [--headless]
# only makes the prefixes (when not made yet) and checks that a program
# runs there, saying what each step took.
#
#   scripts/wine32-run.sh --made
# exits with 0 when the prefix and its headless copy are made.
#
#   scripts/wine32-run.sh --session-lock
# prints the file that a caller locks (flock) while it runs a series of
# 32-bit programs in the prefix: under qemu two programs at once starve each
# other's threads, so the 32-bit build's tests and the whole-program rows
# take turns.
#
#   scripts/wine32-run.sh --cache-entry
# prints the folder that keeps a made prefix for later runs (below).
#
# A prefix made once is kept, as made and never run, in a cache
# (ZQ_WINE32_CACHE, default ~/.cache/zq-register/wine32-made; empty: none),
# under a key of what makes one prefix differ from another: the versions of
# Wine, its libraries and qemu, and this script. A prefix to be made is
# copied from there when its entry is there: some minutes under qemu
# saved, and the step most likely to fail skipped. An entry is renamed into
# place only once whole, so no run finds one half-made.
#
# Making a prefix under qemu can fail in ways that a native Wine never
# shows: a process that crashes under qemu, or one that then hangs. Each
# step is bounded (ZQ_WINE32_STEP_SECONDS, default 420 for the first start
# and half of that for the others), a failed attempt ends its wineserver
# and every process of it, is thrown away and made again, up to three
# times; a prefix counts as made only when a program has run in it.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

wine=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver64
qemu=/usr/bin/qemu-i386-static
for file in "$wine" "$wineserver" "$qemu"; do
  if [ ! -x "$file" ]; then
    echo "wine32-run.sh: $file is missing (Debian packages wine32:i386, wine64, qemu-user-static)" >&2
    exit 127
  fi
done

# A made prefix holds this marker file.
MADE=.zq-register-made
if [ "${1-}" = --session-lock ]; then
  echo "${ZQ_WINEPREFIX:-$HOME/.cache/zq-register/wine32}.session.lock"
  exit 0
fi
# The cache of made prefixes (ZQ_WINE32_CACHE; empty: none), and the key of
# those that these packages and this script make.
cache=${ZQ_WINE32_CACHE-$HOME/.cache/zq-register/wine32-made}
cache_key() { zq_prefix_key wine32:i386 libwine:i386 qemu-user-static; }
if [ "${1-}" = --cache-entry ]; then
  [ -n "$cache" ] || exit 1
  echo "$cache/$(cache_key)"
  exit
fi
if [ "${1-}" = --made ]; then
  prefix=${ZQ_WINEPREFIX:-$HOME/.cache/zq-register/wine32}
  [ -f "$prefix/$MADE" ] && [ -f "$prefix-headless/$MADE" ]
  exit
fi

if [ -z "${ZQ_QEMU_NAMESPACE_ENTERED-}" ]; then
  export ZQ_QEMU_NAMESPACE_ENTERED=1
  exec unshare --user --map-root-user --mount "$0" "$@"
fi

binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/qemu-i386" ]; then
  # i386 ELF executables (e_machine 3) of type EXEC or DYN; "F" opens the
  # interpreter now, so that it is found whatever the program's root.
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
    >"$binfmt/register"
fi
export QEMU_PAGESIZE=65536
# Tells the programs (Wine passes it on) that they run under qemu.
export ZQ_UNDER_QEMU=1
# Under qemu, the 32-bit C library cannot load the unwinder (libgcc_s) when
# it first needs it, as a thread of a Wine process ends: the process then
# aborts ("libgcc_s.so.1 must be installed for pthread_exit to work", or an
# assertion in unwind-link.c after "stack smashing detected"). Loaded with
# every 32-bit program from its start, it is there when needed. QEMU_SET_ENV
# gives it to the programs that qemu runs only.
export QEMU_SET_ENV=LD_PRELOAD=/usr/lib/i386-linux-gnu/libgcc_s.so.1

make_only=
if [ "${1-}" = --make-prefix ]; then
  make_only=1
  shift
fi
headless=
if [ "${1-}" = --headless ]; then
  headless=1
  shift
fi
base=${ZQ_WINEPREFIX:-$HOME/.cache/zq-register/wine32}
export WINEPREFIX=$base${headless:+-headless}
export WINEARCH=win32
export WINESERVER=$wineserver
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers, no desktop menus, and no debugger for the
# services that crash under qemu (the programs themselves finish).
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d}
# qemu writes a core file for a program that crashes under it, stopping
# the program's other threads first, which can hang it for good.
ulimit -c 0

say() { echo "wine32-run.sh: $*" >&2; }

# Runs a command with none of this script's descriptors (see
# zq_without_descriptors), its output going to the file $1 (or nowhere).
detached_to() {
  local out=$1
  shift
  zq_without_descriptors "$@" </dev/null >"$out" 2>&1
}
detached() { detached_to /dev/null "$@"; }

# Ends the wineserver of the prefix $1 and every process of it, bounded.
end_session() {
  WINEPREFIX=$1 timeout -k 5 30 "$wineserver" -k 2>/dev/null || true
  WINEPREFIX=$1 timeout -k 5 30 "$wineserver" -w 2>/dev/null || true
}

step_seconds=${ZQ_WINE32_STEP_SECONDS:-420}
# Runs one step of making a prefix: a Wine program bounded in time, its
# output (and that of the services it starts) kept in $log. Says what it
# took, and what went wrong when it failed.
step() {
  local name=$1 seconds=$2 started=$SECONDS status=0
  shift 2
  detached_to "$log" timeout -k 10 "$seconds" "$wine" "$@" || status=$?
  local took=$((SECONDS - started))
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    say "$name: no end within $seconds s"
  elif [ $status -ne 0 ]; then
    say "$name: exit status $status after $took s"
  else
    say "$name: $took s"
  fi
  if grep -aq 'qemu: uncaught target signal' "$log"; then
    say "$name: a process crashed under qemu: $(grep -a -m1 'qemu: uncaught target signal' "$log" | tr -d '\000')"
  fi
  return $status
}

# Runs the first program in a prefix just booted: a step as above, that is
# also over as soon as the program's output holds $2. A program that printed
# it has run; under qemu, a service that the program started was seen to
# crash and keep the program from ending, which the session's end (after a
# short grace) then settles.
first_program() {
  local seconds=$1 pattern=$2 started=$SECONDS status=0 pid
  shift 2
  detached_to "$log" timeout -k 10 "$seconds" "$wine" "$@" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && ! grep -aq "$pattern" "$log"; do
    sleep 1
  done
  local grace=$((SECONDS + 10))
  while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $grace ]; do
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null; then
    say "first program: printed what it should after $((SECONDS - started)) s, then did not end; ending its session"
    end_session "$WINEPREFIX"
  fi
  wait "$pid" || status=$?
  if grep -aq "$pattern" "$log"; then
    say "first program: $((SECONDS - started)) s"
    status=0
  else
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
      say "first program: no end within $seconds s"
    else
      say "first program: exit status $status after $((SECONDS - started)) s, without its output"
    fi
    status=1
  fi
  if grep -aq 'qemu: uncaught target signal' "$log"; then
    say "first program: a process crashed under qemu: $(grep -a -m1 'qemu: uncaught target signal' "$log" | tr -d '\000')"
  fi
  return $status
}

# Makes the prefix $1 once: wineboot, then a program that must run in it.
# The prefix is complete when its marker file ($MADE) is there.
make_base() {
  local prefix=$1 attempt log key='' cached='' kept
  [ ! -f "$prefix/$MADE" ] || return 0
  if [ -n "$cache" ]; then
    key=$(cache_key)
    cached=$cache/$key
  fi
  if zq_copy_made_prefix "$prefix" "$cached" "$MADE"; then
    say "copied the made prefix $cached"
    return 0
  fi
  for attempt in 1 2 3; do
    [ ! -f "$prefix/$MADE" ] || return 0
    end_session "$prefix"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    say "making the 32-bit Wine prefix $prefix (attempt $attempt of 3)"
    log=$prefix.log
    if WINEPREFIX=$prefix step "wineboot" "$step_seconds" wineboot --init &&
      WINEPREFIX=$prefix first_program $((step_seconds / 2)) 'Microsoft Windows' cmd /c ver; then
      # The session ends here, so that the registry is on disk before the
      # prefix is copied.
      end_session "$prefix"
      if zq_prefix_registry_whole "$prefix"; then
        touch "$prefix/$MADE"
        rm -f "$log"
        if [ -n "$cached" ] && kept=$(zq_keep_made_prefix "$prefix" "$cache" "$key") &&
          [ -n "$kept" ]; then
          say "kept the made prefix as $kept"
        fi
        return 0
      fi
      say "the registry was not written whole"
    else
      sed 's/^/  | /' "$log" | tail -n 20 >&2 || true
      end_session "$prefix"
    fi
  done
  say "could not make the prefix $prefix in three attempts"
  return 1
}

# The headless prefix: a copy of the made one whose user registry names
# Wine's null display driver (no session runs for either while copying).
make_headless() {
  local prefix=$base-headless
  [ ! -f "$prefix/$MADE" ] || return 0
  end_session "$prefix"
  rm -rf "$prefix" "$prefix.new"
  cp -a "$base" "$prefix.new"
  rm -f "$prefix.new/$MADE"
  printf '\n[Software\\\\Wine\\\\Drivers] %s\n"Graphics"="null"\n' "$(date +%s)" \
    >>"$prefix.new/user.reg"
  touch "$prefix.new/$MADE"
  mv "$prefix.new" "$prefix"
}

mkdir -p "$(dirname "$base")"
(
  flock 9
  make_base "$base"
  [ -z "$headless" ] || make_headless
) 9>"$base.lock"
if [ -n "$make_only" ]; then
  exit 0
fi

# A server kept alive saves each run the start of Wine's services (a
# minute under qemu on a busy machine). When none runs for the prefix, one
# is started and the services with it, by a first program of their own,
# which outlive the run. Should that program crash under qemu, the caller's
# program starts them: slower, and harmless, since its output goes through
# files of its own (zq_run_wine_program), never the caller's pipes.
# The server's socket: in /tmp/.wine-UID, or a /tmp/wine-XXXXXX folder of
# Debian's, then a folder named by the prefix's device and inode.
# A socket file alone is no proof: a server ended by SIGKILL leaves its
# socket behind.
# The server runs when its socket accepts a connection.
server=$(stat -c '%d %i' "$WINEPREFIX" | awk '{ printf "server-%x-%x", $1, $2 }')
server_runs() {
  local socket
  for socket in "/tmp/.wine-$(id -u)/$server/socket" /tmp/wine-*/"$server/socket"; do
    [ -S "$socket" ] || continue
    if python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect(sys.argv[1])' "$socket" 2>/dev/null; then
      return 0
    fi
  done
  return 1
}
if ! server_runs; then
  detached "$wineserver" -p || true
  detached timeout -k 10 $((step_seconds / 2)) "$wine" cmd /c exit || true
fi

if [ -n "$headless" ]; then
  unset DISPLAY WAYLAND_DISPLAY
fi
# Bounded too, so that a program that hangs under qemu is named, and its
# session ended for the next test.
end_this_session() { end_session "$WINEPREFIX"; }
# Below the 32-bit tests' time-out (CMakePresets.json), which allows for a
# busy machine.
export ZQ_WINE_RUN_SECONDS=${ZQ_WINE_RUN_SECONDS:-1500}
zq_run_wine_program wine32-run.sh end_this_session "$wine" "$@"
