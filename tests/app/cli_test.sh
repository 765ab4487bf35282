#!/usr/bin/env bash
# Exit statuses of the program: 0 for help, version and a short headless run; 2 for bad flags;
# 1 with a message naming the problem for a missing or broken scene.
set -u
bin="$1"
assets="$2"
fail=0
out=/tmp/cli_test.$$
data=$(mktemp -d)
expect() {
  local want="$1"; shift
  "$bin" "$@" >"$out" 2>&1
  local got=$?
  if [ "$got" -ne "$want" ]; then echo "craftstrike $*: exit $got, expected $want"; cat "$out"; fail=1; fi
}
expect_text() {
  grep -q -- "$1" "$out" || { echo "expected '$1' in the output:"; cat "$out"; fail=1; }
}
expect 0 --help
expect 0 --version
expect 0 --headless --frames 5 --data-dir "$data" --assets "$assets"
# --seed replays a run; without it each run draws its own seed and names it for a replay.
expect 0 --headless --frames 1 --seed 12345 --data-dir "$data" --assets "$assets"
expect_text "seed 12345"
expect 0 --headless --frames 1 --data-dir "$data" --assets "$assets"
seed1=$(grep -o "seed [0-9]*" "$out")
expect 0 --headless --frames 1 --data-dir "$data" --assets "$assets"
seed2=$(grep -o "seed [0-9]*" "$out")
[ -n "$seed1" ] && [ "$seed1" != "$seed2" ] || { echo "unseeded runs share a seed: '$seed1' '$seed2'"; fail=1; }
# The start-up figure counts from the program's own start, also when a shell that ran for a while
# (a build) execs it, as scripts/play does.
bash -c 'sleep 1.5; exec "$@"' _ "$bin" --headless --frames 1 --data-dir "$data" --assets "$assets" >"$out" 2>&1
ms=$(grep -o "start to first frame [0-9]*" "$out" | grep -o "[0-9]*$")
[ -n "$ms" ] && [ "$ms" -lt 1500 ] || { echo "start to first frame after an exec: '${ms}' ms"; cat "$out"; fail=1; }
expect 2 --bogus
expect_text "usage:"
expect 2 --frames abc
# A bot run of no cycles would end before it starts and report a win.
expect 2 --headless --bot --cycles 0 --frames 300 --data-dir "$data" --assets "$assets"
expect_text "cycles"
expect 1 --headless --frames 5 --data-dir "$data" --assets "$data/nowhere"
expect_text "nowhere"

# A copy of the real assets with one broken scene: an unknown component type.
broken=$(mktemp -d)
cp -r "$assets"/. "$broken"/
cat >"$broken/scenes/Broken.scene.json" <<'JSON'
{"objects": [{"name": "Thing", "components": [{"type": "NoSuchComponent"}]}]}
JSON
expect 1 --headless --frames 5 --data-dir "$data" --assets "$broken" --scene Broken
expect_text "NoSuchComponent"
expect_text "Broken.scene.json"
expect 1 --headless --frames 5 --data-dir "$data" --assets "$broken" --scene Missing
expect_text "Missing"
rm -rf "$out" "$data" "$broken"
exit $fail
