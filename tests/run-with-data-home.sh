#!/bin/sh
# Runs a test binary as run-with-display.sh does, with a data folder of its
# own ($XDG_DATA_HOME): the private session bus starts, by D-Bus activation,
# the services the programs under test install there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/dbus-1/services"
XDG_DATA_HOME="$dir"
export XDG_DATA_HOME
status=0
"$here/run-with-display.sh" "$@" || status=$?
exit $status
