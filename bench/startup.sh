#!/usr/bin/env bash
# Cold start to the first painted page and memory after 10 idle seconds: rulvo-desktop against the least WebKitGTK
# program that shows the same page. Run on a private display and session bus (scripts/bench does so):
#   bench/startup.sh BUILD_DIR DAEMON [RUNS]
# Each run gets a fresh private HOME, so neither program starts with caches or page data the other lacks; the two
# programs take turns, so a change in the machine's load falls on both. The stand-in daemon runs throughout under a
# private RULVO_HOME, as with scripts/run. Only one rulvo-desktop may run on the machine: each of its runs holds
# /tmp/rulvo-gui.lock.
set -euo pipefail
build=$1
daemon=$2
runs=${3:-5}
probe="$build/bench/rulvo_startup_probe"
baseline="$build/bench/rulvo_webview_baseline"
app="$build/desktop/rulvo-desktop"

work=$(mktemp -d /tmp/rulvo-startup.XXXXXX)
export RULVO_HOME="$work/rulvo-home"
mkdir -p "$RULVO_HOME"
stop_daemon() {
  HOME="$work" "$daemon" daemon stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop_daemon EXIT
# The application looks for its daemon beside itself; put it there as a bundle has it.
cp "$daemon" "$(dirname "$app")/rulvo"
HOME="$work" "$daemon" daemon start >/dev/null

# One run of a program under the probe, with its own HOME and nothing of ours in XDG_* that could point elsewhere.
run() {
  local name=$1 i=$2 idle=$3
  shift 3
  local home="$work/home-$name-$i"
  mkdir -p "$home"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$home" \
    "$@" "$probe" --idle "$idle" --timeout 60 --log "$work/$name-$i.log" -- "${program[@]}" >>"$work/$name.txt" || {
    echo "startup: run $i of $name failed; its output:" >&2
    tail -n 20 "$work/$name-$i.log" >&2 || true
    return 1
  }
  tail -n 1 "$work/$name.txt" | sed "s/^/  $name run $i: /"
}

# One unmeasured run of each first: the session bus starts its accessibility services for the first web view, as a
# desktop session has them running already, and both programs' files are read into the page cache alike.
program=("$baseline")
run warm-up-baseline 0 0
program=("$app")
run warm-up-rulvo-desktop 0 0 flock /tmp/rulvo-gui.lock

echo "startup: $runs runs of each program, 10 s idle before memory is read (load: $(cut -d' ' -f1-3 /proc/loadavg))"
for i in $(seq 1 "$runs"); do
  program=("$baseline")
  run baseline "$i" 10
  program=("$app")
  run rulvo-desktop "$i" 10 flock /tmp/rulvo-gui.lock
done
echo "startup: load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
"$probe" --summary baseline="$work/baseline.txt" rulvo-desktop="$work/rulvo-desktop.txt" --aim 1.2
