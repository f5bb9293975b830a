#!/bin/sh
# The push agent's footprint with its broker connection up and nothing to
# do: its resident memory, and how often its threads wake (context switches
# from /proc/PID/task/*/status; a thread that sleeps in poll switches once
# per wake-up). The MQTT keep-alive is one ping a minute and its answer.
# Then how fast it hands a push on, and how fast the connection goes back
# and forth between it and the app (established connections from ss).
# Usage: bench/push/agent.sh BUILD_DIR [SECONDS]   (default 180)
# Runs the demo store with its broker, registers a container with the app
# once (under its own display and session bus), then the agent alone.
set -eu
build=$(cd "${1:?build directory}" && pwd)
seconds=${2:-180}
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${MEROVA_BENCH_SESSION:-}" ]; then
  MEROVA_BENCH_SESSION=1 exec "$root/tests/run-with-display.sh" "$0" "$build" "$seconds"
fi
dir=$(mktemp -d)
store="" agent=""
app=""
trap 'kill $app $agent $store 2>/dev/null || true; rm -rf "$dir"' EXIT
"$build/tools/store/merova-store" --port 0 --broker-port 0 --data-dir "$dir/store" >"$dir/store.out" 2>"$dir/store.log" &
store=$!
for _ in $(seq 100); do
  grep -q '^merova-store: broker on' "$dir/store.out" 2>/dev/null && break
  sleep 0.1
done
base=$(sed -n 's/^merova-store: listening on //p' "$dir/store.out")
cert=$(sed -n 's/^merova-store: certificate //p' "$dir/store.out")
broker=$(sed -n 's|^merova-store: broker on mqtts://||p' "$dir/store.out")
[ -n "$broker" ] || { cat "$dir/store.log" >&2; exit 1; }
set -- --base-url "$base" --trust-cert "$cert" --container "$dir/c" --keychain-dir "$dir/k" --keychain file \
  --push-gateway "$broker" --push-permission allow

# The app registers the container once (its own agent stays off), then ends.
MEROVA_BACKGROUND_PUSHES=off "$build/apps/merova-shop/merova-shop" "$@" --trace "$dir/app.trace" >/dev/null 2>&1 &
app=$!
for _ in $(seq 300); do
  grep -q 'push token saved: success 0000 registered' "$dir/app.trace" 2>/dev/null && break
  sleep 0.1
done
kill -TERM $app
wait $app || true

"$build/apps/merova-shop/merova-push-agent" "$@" 2>"$dir/agent.log" &
agent=$!
for _ in $(seq 300); do
  grep -q 'connected to the push broker' "$dir/agent.log" && break
  sleep 0.1
done
grep -q 'connected to the push broker' "$dir/agent.log" || { cat "$dir/agent.log" >&2; exit 1; }
sleep 2
switches() {
  for t in /proc/$agent/task/*; do
    printf '%s ' "$(cat "$t/comm")"
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }' "$t/status"
  done
}
switches >"$dir/before"
ticks_before=$(awk '{ print $14 + $15 }' /proc/$agent/stat)
sleep "$seconds"
switches >"$dir/after"
ticks_after=$(awk '{ print $14 + $15 }' /proc/$agent/stat)
echo "merova-push-agent, connected and idle for $seconds s:"
awk '/^VmRSS|^VmHWM/ { printf "  %s %s %s\n", $1, $2, $3 }' /proc/$agent/status
join "$dir/before" "$dir/after" | awk -v s="$seconds" '{ d = $3 - $2; total += d;
  printf "  thread %-16s %4d wake-ups (%.1f a minute)\n", $1, d, d * 60 / s } END {
  printf "  all threads      %4d wake-ups (%.1f a minute)\n", total, total * 60 / s }'
echo "  CPU: $(( ticks_after - ticks_before )) ticks of $(getconf CLK_TCK) a second"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Waits until the command succeeds (polling every 5 ms, at most 30 s); prints the milliseconds since $1.
waited_since() {
  since=$1
  shift
  for _ in $(seq 6000); do
    "$@" && { echo $(( $(now_ms) - since )); return; }
    sleep 0.005
  done
  echo "never"
}
holds() { ss -Htnp state established "( dport = :${broker##*:} )" | grep -q "pid=$1,"; }
handled() { [ "$(grep -c 'notified\|did not take a push' "$dir/agent.log")" -ge "$1" ]; }
token=$(cat "$dir/c/Library/push-token")
# Without a notification server on this bus the server's own time is left out:
# the figure ends when the agent has handed the push to the session bus.
echo "push sent -> handed to the notification server (ms), 5 pushes:"
for i in 1 2 3 4 5; do
  t0=$(now_ms)
  curl -s --cacert "$cert" -X POST "$base/admin/push/send" -H "Content-Type: application/json" \
    -d "{\"token\":\"$token\",\"body\":\"bench $i\"}" >/dev/null
  printf '  %s' "$(waited_since "$t0" handled "$i")"
done
echo
echo "hand-over (ms), 3 rounds: app started -> app alone holds it; app ended -> agent holds it"
for i in 1 2 3; do
  t0=$(now_ms)
  MEROVA_BACKGROUND_PUSHES=on XDG_CONFIG_HOME="$dir/config" "$build/apps/merova-shop/merova-shop" "$@" \
    --trace "$dir/app.trace" >/dev/null 2>&1 &
  app=$!
  up=$(waited_since "$t0" sh -c "! ss -Htnp state established '( dport = :${broker##*:} )' | grep -q 'pid=$agent,' && ss -Htnp state established '( dport = :${broker##*:} )' | grep -q 'pid=$app,'")
  t1=$(now_ms)
  kill -TERM $app
  back=$(waited_since "$t1" holds "$agent")
  wait $app 2>/dev/null || true
  app=""
  echo "  $up $back"
done
