#!/usr/bin/env bash
# The application's resident memory under a flood of daemon events: rulvo-desktop runs against the stand-in daemon,
# idles for 10 s, then the daemon pushes 10,000 `site_changed` events a second for 30 s. Judged is the RSS of the
# application's own process at the end of the flood against idle (aim: within 50 MB); its peak and the sum with
# WebKit's web and network processes (whose JavaScript heaps grow and shrink with the page's garbage collection) are
# printed beside it. Run on a private display and session bus (scripts/bench does so):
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

rss_of() { awk '/^Rss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# The summed RSS in kB of a process and all its descendants.
rss_tree() {
  local pids=("$1") all=() kb=0 pid
  while [ ${#pids[@]} -gt 0 ]; do
    all+=("${pids[@]}")
    mapfile -t pids < <(for pid in "${pids[@]}"; do pgrep -P "$pid" || true; done)
  done
  for pid in "${all[@]}"; do
    kb=$((kb + $(rss_of "$pid")))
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
# flock runs the application as its child.
process=$(pgrep -P "$app_pid" | head -n 1)
idle=$(rss_of "$process")
idle_all=$(rss_tree "$app_pid")

"$bench" push 10000 30 &
pusher=$!
peak=$idle
while kill -0 "$pusher" 2>/dev/null; do
  now=$(rss_of "$process")
  [ "$now" -gt "$peak" ] && peak=$now
  sleep 1
done
wait "$pusher"
if ! kill -0 "$process" 2>/dev/null; then
  echo "  resident memory after 30 s at 10,000 events/s: the application ENDED (aim within $aim_mb MB of idle): MISSED"
  exit 1
fi
end=$(rss_of "$process")
end_all=$(rss_tree "$app_pid")
[ "$end" -gt "$peak" ] && peak=$end

grown=$(((end - idle) / 1024))
verdict=met
[ "$grown" -le "$aim_mb" ] || verdict=MISSED
printf '  resident memory after 30 s at 10,000 events/s: %d MB, idle %d MB, %+d MB (aim within %d MB of idle): %s; ' \
  $((end / 1024)) $((idle / 1024)) "$grown" "$aim_mb" "$verdict"
printf 'peak %d MB; with its web processes %d MB, idle %d MB\n' $((peak / 1024)) $((end_all / 1024)) $((idle_all / 1024))
[ "$verdict" = met ]
