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
# test still reaches it. The folders above a PATH are the new /tmp's own
# (mode 755): a checkout inside a folder that only its owner may enter is
# reachable there by the other accounts that a test runs programs as,
# without any change outside the namespace. Does nothing outside such a
# namespace or when not root.
private_tmp() {
  grep -q run_in_netns /proc/1/cmdline 2>/dev/null && [ "$(id -u)" = 0 ] || return 0
  local old_fd path
  # The machine's /tmp stays reachable through a descriptor opened before
  # it is covered.
  exec {old_fd}</tmp
  mount -t tmpfs -o mode=1777 zq-test-tmp /tmp
  # Outer paths first: a path inside one already mounted is there with it.
  while IFS= read -r path; do
    case "$path" in
    /tmp/?*)
      [ ! -e "$path" ] || continue
      local old=/proc/$$/fd/$old_fd/${path#/tmp/}
      if [ -d "$old" ]; then
        mkdir -p -m 755 "$path"
      else
        mkdir -p -m 755 "$(dirname "$path")"
        touch "$path"
      fi
      # Not canonicalised: the descriptor's link would name the new /tmp.
      mount --no-canonicalize --bind "$old" "$path"
      ;;
    esac
  done < <(for path in "$@"; do realpath -m "$path"; done | awk '{ print length($0) "\t" $0 }' |
    sort -n | cut -f2-)
  exec {old_fd}<&-
}
