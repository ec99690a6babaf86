#!/usr/bin/env bash
# The application's resident memory under a flood of daemon events: rulvo-desktop runs against the stand-in daemon,
# idles for 10 s, then the daemon pushes 10,000 `site_changed` events a second for 30 s. Prints the summed RSS of the
# application and its descendants (WebKit's web and network processes) when idle, at its peak and at the end of the
# flood, against the aim (the end within 50 MB of idle). Run on a private display and session bus (scripts/bench
# does so):
#   bench/relay_memory.sh BUILD_DIR DAEMON
# Only one rulvo-desktop may run on the machine: the run holds /tmp/rulvo-gui.lock.
set -euo pipefail
build=$1
daemon=$2
app="$build/desktop/rulvo-desktop"
bench="$build/bench/rulvo_relay_bench"
aim_mb=50

work=$(mktemp -d /tmp/rulvo-relay-memory.XXXXXX)
export RULVO_HOME="$work/rulvo-home"
mkdir -p "$RULVO_HOME" "$work/home"
app_pid=
finish() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  HOME="$work" "$daemon" daemon stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap finish EXIT
# The application looks for its daemon beside itself; put it there as a bundle has it.
cp "$daemon" "$(dirname "$app")/rulvo"
HOME="$work" "$daemon" daemon start --test-control >/dev/null

# The summed RSS in kB of a process and all its descendants.
rss_tree() {
  local pids=("$1") all=() kb=0 pid
  while [ ${#pids[@]} -gt 0 ]; do
    all+=("${pids[@]}")
    mapfile -t pids < <(for pid in "${pids[@]}"; do pgrep -P "$pid" || true; done)
  done
  for pid in "${all[@]}"; do
    kb=$((kb + $(awk '/^Rss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$kb"
}

env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$work/home" \
  flock /tmp/rulvo-gui.lock "$app" >"$work/app.log" 2>&1 &
app_pid=$!
sleep 10
kill -0 "$app_pid" 2>/dev/null || {
  echo "relay memory: the application ended while idle; its output:" >&2
  tail -n 20 "$work/app.log" >&2
  exit 1
}
idle=$(rss_tree "$app_pid")

"$bench" push 10000 30 &
pusher=$!
peak=$idle
while kill -0 "$pusher" 2>/dev/null; do
  now=$(rss_tree "$app_pid")
  [ "$now" -gt "$peak" ] && peak=$now
  sleep 1
done
wait "$pusher"
end=$(rss_tree "$app_pid")
[ "$end" -gt "$peak" ] && peak=$end
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "  resident memory after 30 s at 10,000 events/s: the application ENDED (aim within $aim_mb MB of idle): MISSED"
  exit 1
fi

grown=$(((end - idle) / 1024))
verdict=met
[ "$grown" -le "$aim_mb" ] || verdict=MISSED
printf '  resident memory after 30 s at 10,000 events/s: %d MB, idle %d MB, +%d MB (aim within %d MB of idle): %s; peak %d MB\n' \
  $((end / 1024)) $((idle / 1024)) "$grown" "$aim_mb" "$verdict" $((peak / 1024))
[ "$verdict" = met ]
