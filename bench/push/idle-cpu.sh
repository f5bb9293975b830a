#!/bin/sh
# CPU seconds the push port's network thread spends while its broker is down.
# Usage: bench/push/idle-cpu.sh BUILD_DIR [SECONDS]   (default 30)
# Starts merova-shop under its own display, pointed at a loopback port where
# nothing listens, waits, then sums user and system time of the threads whose
# name starts with "mosquitto" or "merova-push" (from /proc/PID/task/*/stat).
set -eu
build=${1:?build directory}
seconds=${2:-30}
dir=$(mktemp -d)
trap 'kill "$app" 2>/dev/null || true; rm -rf "$dir"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
run() {
  MEROVA_BACKGROUND_PUSHES=off "$build/apps/merova-shop/merova-shop" --base-url https://127.0.0.1:9 --container "$dir/c" --keychain-dir "$dir/k" \
    --push-gateway "127.0.0.1:$port" --push-permission allow --trace "$dir/trace.jsonl" >/dev/null 2>&1 &
  app=$!
  sleep "$seconds"
  ticks=$(getconf CLK_TCK)
  total=0
  for t in /proc/$app/task/*; do
    name=$(cat "$t/comm" 2>/dev/null || true)
    case "$name" in
      mosquitto*|merova-push*)
        # Fields after the parenthesised name: utime is the 14th, stime the 15th of the whole line.
        set -- $(sed 's/^.*) //' "$t/stat")
        total=$((total + ${12} + ${13}))
        echo "thread '$name': $(( ${12} + ${13} )) ticks" ;;
    esac
  done
  echo "push thread CPU over ${seconds}s with the broker down: $(python3 -c "print(f'{$total/$ticks:.2f}')") s"
  kill "$app"
  wait "$app" 2>/dev/null || true
}
run
