#!/bin/sh
# Runs a test binary with a display and a private session bus (run-with-display.sh)
# on which the accessibility bus starts on demand, as on a desktop with a screen
# reader: the app and the test's AT-SPI client meet there.
set -eu
here=$(dirname "$0")
unset GTK_A11Y NO_AT_BRIDGE
exec "$here/run-with-display.sh" "$@"
