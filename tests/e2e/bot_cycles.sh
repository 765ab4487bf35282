#!/usr/bin/env bash
# The bot plays the real game headless: three cycles from a fresh data folder end with the record
# that their wins and losses give; the same seed gives the same state hash twice; the run's
# recording replays (without the bot, in a scratch folder) to that hash; a damaged recording is
# refused with the line it fails on; a bot with nothing to play reports where it is stuck.
set -u
bin="$1"
assets="$2"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail=0
run() {  # data folder, then arguments; stdout and stderr both kept
  local data="$1"
  shift
  "$bin" --headless --data-dir "$data" --assets "$assets" "$@" >"$root/out" 2>"$root/err"
  local status=$?
  cat "$root/out" "$root/err" >"$root/log"
  return $status
}
field() { grep -oE "^bot: .*" "$root/out" | grep -oE "\b$1=[0-9.]+" | cut -d= -f2; }
hash_of() { grep -oE "^state hash: [0-9a-f]{16}$" "$root/out" | cut -d' ' -f3; }

run "$root/a" --bot --seed 1 --cycles 3 --record "$root/a.rec" || { echo "bot run failed:"; tail -30 "$root/log"; exit 1; }
summary=$(grep -E "^bot: cycles=" "$root/out")
echo "$summary"
[[ "$summary" =~ ^bot:\ cycles=3\ won=[0-9]+\ lost=[0-9]+\ coins=-?[0-9]+\ level=[0-9]+\ frames=[0-9]+\ worst_frame_ms=[0-9.]+\ p99_frame_ms=[0-9.]+$ ]] ||
  { echo "summary line not as expected: $summary"; fail=1; }
won=$(field won); lost=$(field lost); coins=$(field coins); level=$(field level)
[ $((won + lost)) -eq 3 ] || { echo "won $won + lost $lost is not 3 cycles"; fail=1; }
[ "$coins" -eq $((250 * won)) ] || { echo "coins $coins after $won wins (250 each)"; fail=1; }
[ "$level" -eq $((1 + won)) ] || { echo "level $level after $won wins"; fail=1; }
# The record on disk says the same.
stored() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["entries"][sys.argv[2]]["int"])' "$root/a/prefs.json" "$1"; }
[ "$(stored coins)" = "$coins" ] || { echo "prefs.json holds coins $(stored coins), not $coins"; fail=1; }
[ "$(stored levelIndex)" = "$won" ] || { echo "prefs.json holds levelIndex $(stored levelIndex), not $won"; fail=1; }
[ "$(stored displayLevelIndex)" = "$level" ] || { echo "prefs.json holds displayLevelIndex $(stored displayLevelIndex)"; fail=1; }
grep -q "Offered recipes: " "$root/log" || { echo "no station was offered"; fail=1; }
first=$(hash_of)
[ -n "$first" ] || { echo "no state hash printed"; fail=1; }
# The worst frame's CPU time names the same frame as its slot line, and no frame used more CPU
# time than the one named as using the most.
cpu=$(grep -E "^.*bot: CPU time of the frame's thread: " "$root/log" | head -1)
worst=$(grep -oE "bot: worst frame [0-9]+" "$root/log" | head -1 | grep -oE "[0-9]+$")
if [[ "$cpu" =~ worst\ frame\ ([0-9]+)\ ([0-9.]+)\ ms\;\ most\ in\ frame\ ([0-9]+),\ ([0-9.]+)\ ms:\  ]]; then
  [ "${BASH_REMATCH[1]}" = "$worst" ] || { echo "CPU line names frame ${BASH_REMATCH[1]}, the worst is $worst"; fail=1; }
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)' \
    "${BASH_REMATCH[2]}" "${BASH_REMATCH[4]}" || { echo "the worst frame used more CPU than the most: $cpu"; fail=1; }
  [ "${BASH_REMATCH[3]}" -ge 1 ] && [ "${BASH_REMATCH[3]}" -lt "$(field frames)" ] ||
    { echo "the frame that used the most CPU is not one of the run's: $cpu"; fail=1; }
else
  echo "no CPU-time line as expected: $cpu"; fail=1
fi

run "$root/b" --bot --seed 1 --cycles 3 || { echo "second bot run failed"; tail -20 "$root/log"; fail=1; }
[ "$(hash_of)" = "$first" ] || { echo "two runs with seed 1 gave $(hash_of) and $first"; fail=1; }

# Replayed without --data-dir: a scratch folder of its own, the recorded start record.
# Recorded again as it replays, every event lands on the frame it was recorded for.
"$bin" --headless --assets "$assets" --replay "$root/a.rec" --record "$root/again.rec" >"$root/out" 2>"$root/err" || { echo "replay failed:"; tail -20 "$root/err"; fail=1; }
[ "$(hash_of)" = "$first" ] || { echo "the replay gave $(hash_of), the run $first"; fail=1; }
grep -q "^bot:" "$root/out" && { echo "the replay ran the bot"; fail=1; }
events() { grep -E "^(down|move|up) " "$1"; }
[ "$(events "$root/a.rec" | wc -l)" -gt 0 ] || { echo "the run recorded no events"; fail=1; }
diff <(events "$root/a.rec") <(events "$root/again.rec") >"$root/diff" ||
  { echo "the replay fed events on other frames than recorded:"; head -5 "$root/diff"; fail=1; }
# The bot's recording notes where each screen came up; the replay, recorded again, notes the same.
notes() { grep -E "^# frame [0-9]+: " "$1"; }
for screen in station lobby in-game debriefing; do
  notes "$root/a.rec" | grep -q ": $screen$" || { echo "the recording notes no $screen"; fail=1; }
done
diff <(notes "$root/a.rec") <(notes "$root/again.rec") >"$root/diff" ||
  { echo "the replay noted other screens than the run:"; head -5 "$root/diff"; fail=1; }

# Damaged: an event line cut in half. Refused with the file and the line, exit status 2.
line=$(grep -n "^up " "$root/a.rec" | head -1 | cut -d: -f1)
sed "${line}s/ [^ ]*$//" "$root/a.rec" >"$root/bad.rec"
"$bin" --headless --assets "$assets" --replay "$root/bad.rec" >"$root/out" 2>"$root/err"
status=$?
[ $status -eq 2 ] || { echo "a damaged recording gave exit status $status"; fail=1; }
grep -qF "$root/bad.rec, line $line: an event is" "$root/err" || { echo "the refusal does not name line $line:"; cat "$root/err"; fail=1; }
# A recording cut short (no end line) is refused too.
head -n -1 "$root/a.rec" >"$root/short.rec"
"$bin" --headless --assets "$assets" --replay "$root/short.rec" >"$root/out" 2>"$root/err"
[ $? -eq 2 ] && grep -q "stops before its \"end\" line" "$root/err" || { echo "a cut recording was not refused:"; cat "$root/err"; fail=1; }

# Straight into a chosen level with a chosen weapon: one level played, its line says which, and the
# record is the one that level gives. Without --data-dir it plays in a scratch folder: the
# player's own save (here $XDG_DATA_HOME/craftstrike) is never touched.
run "$root/pick" --bot --seed 2 --level 3 --weapon "ice-beam" --record "$root/pick.rec" || { echo "a run in level 3 failed:"; tail -20 "$root/log"; fail=1; }
picked=$(hash_of)
grep -qE "^bot: cycle 1: Level3 \(level 3\) with Ice Beam \(weapon 5\): (won|lost) after [0-9.]+ s of play, closest enemy [0-9.]+ u$" "$root/out" ||
  { echo "no line for level 3 with the Ice Beam:"; cat "$root/out"; fail=1; }
grep -q "^bot: cycles=1 " "$root/out" || { echo "a chosen level is played once:"; cat "$root/out"; fail=1; }
grep -q "Weapon in hand: Ice Beam" "$root/log" || { echo "the Ice Beam was not in hand"; fail=1; }
grep -q "Offered recipes: " "$root/log" && { echo "a chosen level went through a station"; fail=1; }
# Its recording holds the chosen level and weapon in its start record, and replays to its hash.
"$bin" --headless --assets "$assets" --replay "$root/pick.rec" >"$root/out" 2>"$root/err" || { echo "the level 3 replay failed"; fail=1; }
[ -n "$picked" ] && [ "$(hash_of)" = "$picked" ] || { echo "the level 3 replay gave $(hash_of), the run $picked"; fail=1; }
XDG_DATA_HOME="$root/home" "$bin" --headless --assets "$assets" --bot --seed 2 --level 2 --weapon 1 >"$root/out" 2>"$root/err" ||
  { echo "a run in level 2 without --data-dir failed:"; tail -5 "$root/err"; fail=1; }
grep -q "^bot: cycle 1: Level2 (level 2) with Firestorm (weapon 1)" "$root/out" || { echo "no line for level 2:"; cat "$root/out"; fail=1; }
[ -e "$root/home/craftstrike" ] && { echo "a chosen level wrote into the player's data folder"; fail=1; }
# Bad values: exit status 2, the flag and what it allows named.
while IFS='|' read -r flag value expected; do
  "$bin" --headless --assets "$assets" --bot --data-dir "$root/bad" "$flag" "$value" >"$root/out" 2>"$root/err"
  status=$?
  [ $status -eq 2 ] && grep -qF -- "$expected" "$root/err" ||
    { echo "$flag \"$value\": exit $status, wanted 2 and \"$expected\":"; cat "$root/err"; fail=1; }
done <<'TABLE'
--level|0|bad value for --level: "0" (a level from 1 to 12)
--level|13|bad value for --level: "13" (a level from 1 to 12)
--level|two|bad value for --level: "two" (a level from 1 to 12)
--level|-1|bad value for --level: "-1" (a level from 1 to 12)
--weapon|9|bad value for --weapon: "9" (a recipe id from 1 to 8, or a name: Firestorm, Bluestar,
--weapon|laser|bad value for --weapon: "laser" (a recipe id from 1 to 8
TABLE
[ -e "$root/bad/prefs.json" ] && { echo "a refused level or weapon wrote a record"; fail=1; }
"$bin" --headless --assets "$assets" --replay "$root/a.rec" --level 2 >"$root/out" 2>"$root/err"
[ $? -eq 2 ] && grep -q -- "--replay plays the recording's own level and weapon" "$root/err" ||
  { echo "--level with --replay was not refused:"; cat "$root/err"; fail=1; }

# Nothing to play (a start scene with nothing in it): after 120 s of game time the bot says where
# it is stuck and the run exits 1.
mkdir -p "$root/empty/scenes"
echo '{"objects": [{"name": "Nothing"}]}' >"$root/empty/scenes/Start.scene.json"
"$bin" --headless --bot --seed 1 --cycles 1 --data-dir "$root/e" --assets "$root/empty" >"$root/out" 2>"$root/err"
status=$?
[ $status -eq 1 ] || { echo "a stuck bot gave exit status $status"; fail=1; }
grep -q "^bot: stuck: no progress for 120 s of game time at screen=loading state=- level=-" "$root/err" ||
  { echo "the stuck bot did not say where it is:"; cat "$root/err"; fail=1; }
grep -q "frames=7201 " "$root/out" || { echo "stuck after other than 120 s of game time:"; cat "$root/out"; fail=1; }
exit $fail
