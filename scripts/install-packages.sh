#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet,
# without recommended packages, and says which (through sudo when any is
# missing and this is not root). When another apt or dpkg holds the package
# lock (as on a machine that has just started and updates itself), waits for
# it, up to ZQ_APT_LOCK_WAIT seconds (default 900), and says so.
#   scripts/install-packages.sh PACKAGE...
set -euo pipefail

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"

mapfile -t missing < <(zq_missing_packages "$@")
[ ${#missing[@]} -gt 0 ] || exit 0
echo "install-packages.sh: installing ${missing[*]}" >&2

export DEBIAN_FRONTEND=noninteractive
sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo env DEBIAN_FRONTEND=noninteractive)
lock_wait=${ZQ_APT_LOCK_WAIT:-900}
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)
# fuser names the processes that hold a lock file open; apt's own wait
# below is what keeps the order, this only tells the user why nothing moves.
if command -v fuser >/dev/null && fuser "${locks[@]}" >/dev/null 2>&1; then
  echo "install-packages.sh: another package manager holds the lock; waiting for it (at most ${lock_wait} s)" >&2
fi
apt_get() { "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@"; }
# The package lists' lock is not the one that DPkg::Lock::Timeout waits
# for on every apt version: the update is tried again until the deadline.
deadline=$((SECONDS + lock_wait))
until apt_get update -qq; do
  if [ $SECONDS -ge $deadline ]; then
    echo "install-packages.sh: apt-get update still fails after ${lock_wait} s" >&2
    exit 1
  fi
  echo "install-packages.sh: apt-get update failed (a lock held?); trying again" >&2
  sleep 5
done
apt_get install -y -qq --no-install-recommends "${missing[@]}"
