#!/usr/bin/env bash
# The UI process's resident size after many navigations: merova-shop next to
# bare-webkit (with and without WebKit's back/forward swipe), each walking the
# demo store's chain of pages /estore/kr/ko/hop/1/N .. N/N, every one a new
# history entry. The figure to look at is the app's RSS over the bare
# program's (without the swipe) after the same N pages.
#
#   bench/navigation/rss.sh [BUILD] [N]     (default: build, 500)
#
# Without a display it runs itself again under Xvfb and a D-Bus session.
set -euo pipefail
build="${1:-build}"
pages="${2:-500}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x1024x24" dbus-run-session -- "$0" "$build" "$pages" 2>/dev/null
fi
shop="$root/$build/apps/merova-shop/merova-shop"
store="$root/$build/tools/store/merova-store"
bare="$root/$build/bench/startup/bare-webkit"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
settle=3

"$store" --port 0 --data-dir "$work/store" >"$work/store.out" 2>"$work/store.log" &
for _ in $(seq 100); do
  base=$(sed -n 's/^merova-store: listening on //p' "$work/store.out")
  cert=$(sed -n 's/^merova-store: certificate //p' "$work/store.out")
  [ -n "$base" ] && [ -n "$cert" ] && break
  sleep 0.1
done
[ -n "${base:-}" ] || { echo "rss: the store did not start" >&2; exit 1; }
last="/estore/kr/ko/hop/$pages/$pages"

rss() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# Waits until `test` succeeds, for at most 300 s; then the RSS of `pid`, and the process goes.
measure() {
  local pid=$1 test=$2
  for _ in $(seq 3000); do
    if eval "$test"; then sleep $settle; rss "$pid"; kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "gone"; return 1; }
    sleep 0.1
  done
  kill -KILL "$pid"; echo "timeout"; return 1
}

bareRun() {
  local name=$1; shift
  "$bare" --url "$base/estore/kr/ko/hop/1/$pages" --until "$last" --data-dir "$work/$name" --trust-cert "$cert" \
    --quit-after 600 "$@" >"$work/$name.out" 2>"$work/$name.log" &
  measure $! "grep -q loaded '$work/$name.out'"
}

# A first start of the app does more than a later one (the store's artwork, the permission popup): one goes before.
"$shop" --base-url "$base" --trust-cert "$cert" --container "$work/app" --keychain-dir "$work/keychain" \
  --push-permission deny --quit-after-load=4 >/dev/null 2>&1 </dev/null &
wait $! || true
curl -sk -X POST "$base/admin/settings" -H 'Content-Type: application/json' \
  -d "{\"autoNavigate\": \"/estore/kr/ko/hop/1/$pages\"}" >/dev/null
bareMb=$(bareRun bare)
gestureMb=$(bareRun bare-swipe --gestures)
"$shop" --base-url "$base" --trust-cert "$cert" --container "$work/app" --keychain-dir "$work/keychain" \
  --push-permission deny --trace "$work/app.trace" >"$work/app.out" 2>"$work/app.log" &
appMb=$(measure $! "grep -q '\"phase\":\"finished\".*hop/$pages/$pages\\|hop/$pages/$pages.*\"phase\":\"finished\"' '$work/app.trace'")

echo "UI process RSS after $pages navigations (MB, ${settle} s after the last load):"
echo "  bare-webkit              $bareMb"
echo "  bare-webkit with swipe   $gestureMb"
echo "  merova-shop              $appMb"
awk -v a="$appMb" -v b="$bareMb" 'BEGIN { printf "  merova-shop / bare-webkit: %.2f (goal: at most 1.30)\n", a / b }'
