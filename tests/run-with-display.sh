#!/bin/sh
# Runs a GTK test binary with a display and a session bus of its own: the
# one given (DISPLAY) if it works, else a private Xvfb. Xvfb picks a free
# display itself (-displayfd), so many of these can start at once.
set -eu
# MEROVA_BUS_CONFIG: a bus configuration of the caller's instead of the standard session one.
run_bus() {
  if ! command -v dbus-run-session >/dev/null 2>&1; then "$@"
  elif [ -n "${MEROVA_BUS_CONFIG:-}" ]; then dbus-run-session --config-file="$MEROVA_BUS_CONFIG" -- "$@"
  else dbus-run-session -- "$@"; fi
}
if [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null 2>&1 && xdpyinfo >/dev/null 2>&1; then
  run_bus "$@"
  exit $?
fi
dir=$(mktemp -d)
xvfb=""
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
# WebKit's sandboxed web process reaches the server only through the socket
# file. A server that was ending on the same display number may unlink that
# file as the new one starts (the app still connects, by the abstract
# socket, and its web process dies): then take another display.
for _attempt in 1 2 3; do
  : >"$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$dir/display" ] || { echo "run-with-display: Xvfb did not start" >&2; exit 1; }
  number=$(cat "$dir/display")
  [ -S "/tmp/.X11-unix/X$number" ] && break
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
done
[ -S "/tmp/.X11-unix/X$number" ] || { echo "run-with-display: no socket file for display :$number" >&2; exit 1; }
DISPLAY=":$number"
export DISPLAY
status=0
run_bus "$@" || status=$?
exit $status
