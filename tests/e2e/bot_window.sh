#!/usr/bin/env bash
# The bot plays a cycle in the window game (under Xvfb in the test run), its frames stepped at a
# fixed virtual time so the run takes seconds; the pictures it takes at the station, in play and
# at the debriefing are three different pictures. Stepped at a fixed frame time, the window run
# waits on its loads as the headless game does: its recording replays headless to the same hash.
set -u
bin="$1"
assets="$2"
# Skipped (status 77) where no display can be opened; scripts/test starts Xvfb for it.
if [ -z "${DISPLAY:-}" ]; then echo "skipped: no display"; exit 77; fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$bin" --bot --cycles 1 --seed 1 --frame-time 0.05 --mute --data-dir "$root/data" --assets "$assets" \
  --bot-shots "$root/shots" --record "$root/run.rec" >"$root/out" 2>"$root/err" || { echo "window bot run failed:"; tail -30 "$root/err"; exit 1; }
cat "$root/out"
fail=0
for s in station in_game debriefing; do
  [ -s "$root/shots/bot_$s.png" ] || { echo "no picture of the $s"; ls "$root/shots"; fail=1; }
done
[ $fail -eq 0 ] || exit 1
cmp -s "$root/shots/bot_station.png" "$root/shots/bot_in_game.png" && { echo "station and play look the same"; fail=1; }
cmp -s "$root/shots/bot_in_game.png" "$root/shots/bot_debriefing.png" && { echo "play and debriefing look the same"; fail=1; }
cmp -s "$root/shots/bot_station.png" "$root/shots/bot_debriefing.png" && { echo "station and debriefing look the same"; fail=1; }
hash_of() { grep -oE "^state hash: [0-9a-f]{16}$" "$1" | cut -d' ' -f3; }
"$bin" --headless --replay "$root/run.rec" --data-dir "$root/replayed" --assets "$assets" >"$root/replay" 2>&1 ||
  { echo "the headless replay failed:"; tail -20 "$root/replay"; fail=1; }
[ -n "$(hash_of "$root/out")" ] && [ "$(hash_of "$root/out")" = "$(hash_of "$root/replay")" ] ||
  { echo "the window run and its headless replay differ: $(hash_of "$root/out") vs $(hash_of "$root/replay")"; fail=1; }
[ -n "${CS_SCREENSHOT_DIR:-}" ] && cp "$root"/shots/*.png "$CS_SCREENSHOT_DIR"/
exit $fail
