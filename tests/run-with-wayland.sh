#!/bin/sh
# Runs a GTK test binary on a Wayland display of its own: a headless Weston
# compositor in a private runtime folder, with a session bus of its own and
# no X display, so GTK can only take Wayland.
set -eu
dir=$(mktemp -d)
chmod 700 "$dir"
weston=""
trap 'kill "$weston" 2>/dev/null || true; wait "$weston" 2>/dev/null || true; rm -rf "$dir"' EXIT
XDG_RUNTIME_DIR="$dir" weston --backend=headless-backend.so --socket=wayland-test \
  --width=1280 --height=1024 --idle-time=0 >"$dir/weston.log" 2>&1 &
weston=$!
for _ in $(seq 200); do
  [ -S "$dir/wayland-test" ] && break
  kill -0 "$weston" 2>/dev/null || { cat "$dir/weston.log" >&2; exit 1; }
  sleep 0.05
done
[ -S "$dir/wayland-test" ] || { echo "run-with-wayland: Weston did not start" >&2; cat "$dir/weston.log" >&2; exit 1; }
unset DISPLAY
XDG_RUNTIME_DIR="$dir" WAYLAND_DISPLAY=wayland-test GDK_BACKEND=wayland MEROVA_EXPECT_DISPLAY_SERVER=wayland
export XDG_RUNTIME_DIR WAYLAND_DISPLAY GDK_BACKEND MEROVA_EXPECT_DISPLAY_SERVER
status=0
dbus-run-session -- "$@" || status=$?
exit $status
