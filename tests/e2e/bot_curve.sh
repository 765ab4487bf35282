#!/usr/bin/env bash
# The shape of the curve with the player-like bot (--bot-skill player), on the first and the last
# three levels: level 1 is won with every weapon, each of levels 10-12 is lost at least once, no run
# has more than 8 s with nothing on the screen, a win takes 30 to 60 s, and whoever kills the
# player had been in view 1.5 s or more. One seed (1) per level and weapon, 32 runs, so the same
# runs every time: levels without a curve (all won, or the last no harder than the first) fail it.
# The full curve over 20 seeds is measured by `scripts/winrate 20 --skill player` (docs/levels.md).
set -u
root="$1"
bin="$2"
assets="$3"
jobs=$(nproc 2>/dev/null || echo 2)
exec python3 "$root/scripts/winrate" 1 --skill player --levels 1,10-12 --require-curve --binary "$bin" \
  --assets "$assets" --jobs "$jobs"
