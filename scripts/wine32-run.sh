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
# ZQ_WINEPREFIX names the prefix (default: ~/.cache/zq-register/wine32); it
# is made on first use, which takes some minutes under qemu. --headless: a
# prefix of its own beside it (suffix "-headless") whose windows go to
# Wine's null display driver. Needs root (the user namespace's mounts).
set -euo pipefail

wine=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver64
qemu=/usr/bin/qemu-i386-static
for file in "$wine" "$wineserver" "$qemu"; do
  if [ ! -x "$file" ]; then
    echo "wine32-run.sh: $file is missing (Debian packages wine32:i386, wine64, qemu-user-static)" >&2
    exit 127
  fi
done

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
# Under qemu, the 32-bit C library cannot load the unwinder (libgcc_s) when
# it first needs it, as a thread of a Wine process ends: the process then
# aborts ("libgcc_s.so.1 must be installed for pthread_exit to work", or an
# assertion in unwind-link.c after "stack smashing detected"). Loaded with
# every 32-bit program from its start, it is there when needed. QEMU_SET_ENV
# gives it to the programs that qemu runs only.
export QEMU_SET_ENV=LD_PRELOAD=/usr/lib/i386-linux-gnu/libgcc_s.so.1

headless=
if [ "${1-}" = --headless ]; then
  headless=1
  shift
fi
export WINEPREFIX=${ZQ_WINEPREFIX:-$HOME/.cache/zq-register/wine32}${headless:+-headless}
export WINEARCH=win32
export WINESERVER=$wineserver
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers, no desktop menus, and no debugger for the
# services that crash under qemu (the programs themselves finish).
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d}

# Runs a command with none of this script's descriptors: not the standard
# ones, and not those a caller such as ctest leaves open beyond them.
detached() {
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      if [ "$fd" -gt 2 ] 2>/dev/null; then
        eval "exec $fd>&-" 2>/dev/null || true
      fi
    done
    exec "$@" </dev/null >/dev/null 2>&1
  )
}
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    detached "$wine" wineboot --init || true
    "$wineserver" -w 2>/dev/null || true
    if [ -n "$headless" ]; then
      detached "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
      "$wineserver" -w 2>/dev/null || true
    fi
  fi
) 9>"$WINEPREFIX.lock"
# A server kept alive saves each run the start of Wine's services. When
# none runs for the prefix, one is started and the services with it, by a
# first program whose descriptors lead nowhere: the services outlive the
# run, and a caller reading its output (ctest) would otherwise wait for
# them to end.
# The server's socket: in /tmp/.wine-UID, or a /tmp/wine-XXXXXX folder of
# Debian's, then a folder named by the prefix's device and inode.
server=$(stat -c '%d %i' "$WINEPREFIX" | awk '{ printf "server-%x-%x", $1, $2 }')
if ! compgen -G "/tmp/.wine-$(id -u)/$server/socket" >/dev/null &&
  ! compgen -G "/tmp/wine-*/$server/socket" >/dev/null; then
  detached "$wineserver" -p || true
  detached "$wine" cmd /c exit || true
fi

if [ -n "$headless" ]; then
  unset DISPLAY WAYLAND_DISPLAY
fi
exec "$wine" "$@"
