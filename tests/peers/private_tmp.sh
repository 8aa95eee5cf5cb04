# Sourced by tests that run in a mount namespace of their own
# (run_in_netns.sh): gives them a /tmp of their own, so that Xvfb's lock
# files and sockets stay apart from the machine's. An Xvfb in a PID
# namespace would take another namespace's display lock for a stale one and
# remove that display's socket.
#
#   private_tmp PATH...
#
# Covers /tmp with an empty tmpfs, then mounts each PATH that lives under
# /tmp (a checkout or a build folder cloned there) back in its place, so the
# test still reaches it. Does nothing outside such a namespace or when not
# root.
private_tmp() {
  grep -q run_in_netns /proc/1/cmdline 2>/dev/null && [ "$(id -u)" = 0 ] || return 0
  local old_fd path
  # The machine's /tmp stays reachable through a descriptor opened before
  # it is covered.
  exec {old_fd}</tmp
  mount -t tmpfs -o mode=1777 zq-test-tmp /tmp
  for path in "$@"; do
    path=$(realpath -m "$path")
    case "$path" in
    /tmp/*)
      # The top folder under /tmp that holds the path, with its owner and
      # mode, so that a folder only its owner may enter stays that way.
      local first=${path#/tmp/}
      first=/tmp/${first%%/*}
      if [ ! -e "$first" ]; then
        mkdir "$first"
        mount --bind "/proc/$$/fd/$old_fd/${first#/tmp/}" "$first"
      fi
      ;;
    esac
  done
  exec {old_fd}<&-
}
