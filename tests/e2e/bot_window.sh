#!/usr/bin/env bash
# The bot plays a cycle in the window game (under Xvfb in the test run), its frames stepped at a
# fixed virtual time so the run takes seconds; the pictures it takes at the station, in play and
# at the debriefing are three different pictures.
set -u
bin="$1"
assets="$2"
# Skipped (status 77) where no display can be opened; scripts/test starts Xvfb for it.
if [ -z "${DISPLAY:-}" ]; then echo "skipped: no display"; exit 77; fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$bin" --bot --cycles 1 --seed 1 --frame-time 0.05 --mute --data-dir "$root/data" --assets "$assets" \
  --bot-shots "$root/shots" >"$root/out" 2>"$root/err" || { echo "window bot run failed:"; tail -30 "$root/err"; exit 1; }
cat "$root/out"
fail=0
for s in station in_game debriefing; do
  [ -s "$root/shots/bot_$s.png" ] || { echo "no picture of the $s"; ls "$root/shots"; fail=1; }
done
[ $fail -eq 0 ] || exit 1
cmp -s "$root/shots/bot_station.png" "$root/shots/bot_in_game.png" && { echo "station and play look the same"; fail=1; }
cmp -s "$root/shots/bot_in_game.png" "$root/shots/bot_debriefing.png" && { echo "play and debriefing look the same"; fail=1; }
cmp -s "$root/shots/bot_station.png" "$root/shots/bot_debriefing.png" && { echo "station and debriefing look the same"; fail=1; }
[ -n "${CS_SCREENSHOT_DIR:-}" ] && cp "$root"/shots/*.png "$CS_SCREENSHOT_DIR"/
exit $fail
