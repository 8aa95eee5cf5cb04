# Sourced by the desktop tests that need an X display which is not there.
#
# unused_x_display: prints ":N" for the lowest N from 90 on for which no X
# server has its socket or lock file on this machine, so that a test never
# takes a display number that another test or session uses for a missing
# one. Fails when every number up to 999 is taken.
unused_x_display() {
  local number
  for ((number = 90; number < 1000; number++)); do
    if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
      echo ":$number"
      return 0
    fi
  done
  echo "no unused X display number below 1000" >&2
  return 1
}
