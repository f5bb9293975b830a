#!/bin/sh
# Runs a test binary with a display and a GNOME Keyring of its own: a
# private session bus on which the keyring's daemon (secrets only, its files
# in a fresh folder) starts unlocked with a password on its standard input.
# Nothing else can be started on that bus: an unlock prompt finds no
# prompter and ends dismissed, as when the user cancels it.
# MEROVA_TEST_KEYRING_PASSWORD tells the tests the password.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/run" "$dir/data" "$dir/services"
cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir/run</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
MEROVA_BUS_CONFIG="$dir/bus.conf"
XDG_RUNTIME_DIR="$dir/run"
XDG_DATA_HOME="$dir/data"
MEROVA_TEST_KEYRING_PASSWORD="merova-test-$$"
export MEROVA_BUS_CONFIG XDG_RUNTIME_DIR XDG_DATA_HOME MEROVA_TEST_KEYRING_PASSWORD
status=0
"$here/run-with-display.sh" sh -c '
  printf %s "$MEROVA_TEST_KEYRING_PASSWORD" |
    gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
  exec "$@"' keyring "$@" || status=$?
exit $status
