#!/bin/sh
# Runs a GTK test binary with a display and a session bus of its own:
# the one given (DISPLAY) if it works, else a private Xvfb.
set -eu
if [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null 2>&1 && xdpyinfo >/dev/null 2>&1; then
  run() { "$@"; }
else
  run() { xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"; }
fi
if command -v dbus-run-session >/dev/null 2>&1; then
  run dbus-run-session -- "$@"
else
  run "$@"
fi
