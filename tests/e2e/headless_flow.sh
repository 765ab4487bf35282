#!/usr/bin/env bash
# The real game, headless: the start scene covers, loads the first level and moves on through the
# levels; a seeded run repeated gives the same log frame by frame (load timings aside).
set -u
bin="$1"
assets="$2"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
run() { "$bin" --headless --frames 1200 --seed 7 --data-dir "$data" --assets "$assets" 2>&1 | sed -E 's/in [0-9]+ ?ms/in X ms/'; }
first=$(run) || { echo "headless run failed:"; echo "$first"; exit 1; }
second=$(run)
fail=0
for level in Level1 Level2 Level3; do
  grep -q "($level) is in" <<<"$first" || { echo "$level never came in"; fail=1; }
done
# Levels come in order, each after the previous one left.
order=$(grep -o "(Level[0-9]) is in" <<<"$first" | head -3 | tr -d '\n')
[ "$order" = "(Level1) is in(Level2) is in(Level3) is in" ] || { echo "levels out of order: $order"; fail=1; }
grep -qiE "error|assert" <<<"$first" && { echo "errors in the log:"; grep -iE "error|assert" <<<"$first"; fail=1; }
[ "$first" = "$second" ] || { echo "two runs with the same seed differ:"; diff <(echo "$first") <(echo "$second") | head -20; fail=1; }
[ $fail -eq 0 ] || echo "$first" | tail -30
exit $fail
