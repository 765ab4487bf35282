#!/usr/bin/env bash
# The real game, headless: it opens on a crafting station offering three recipes; with crafting
# skipped it goes straight into the first level with a weapon in the player's hand. A seeded run
# repeated gives the same log frame by frame (load timings aside).
set -u
bin="$1"
assets="$2"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
run() {
  local data
  data=$(mktemp -d -p "$root")
  # Timings differ from run to run: "in N ms" reads "in X ms", the start-up line is checked apart.
  "$bin" --headless --seed 7 --data-dir "$data" --assets "$assets" "$@" 2>&1 | sed -E -e 's/in [0-9]+ ?ms/in X ms/' \
    -e 's/start to first frame .*/start to first frame logged/'
}
fail=0
station=$(run --frames 120) || { echo "headless run failed:"; echo "$station"; exit 1; }
grep -q "Offered recipes: " <<<"$station" || { echo "no station offer in the log"; fail=1; }
grep -q "start to first frame logged" <<<"$station" || { echo "no start-to-first-frame line in the log"; fail=1; }
grep -q "Scene \`Level" <<<"$station" && { echo "a level loaded although nothing was crafted"; fail=1; }
first=$(run --frames 600 --skip-crafting) || { echo "headless run failed:"; echo "$first"; exit 1; }
second=$(run --frames 600 --skip-crafting)
grep -q "Scene \`Level1\` loaded" <<<"$first" || { echo "Level1 never loaded"; fail=1; }
grep -q "Offered recipes: " <<<"$first" && { echo "a station was shown although crafting is skipped"; fail=1; }
for log in "$station" "$first"; do
  grep -qiE "error|assert" <<<"$log" && { echo "errors in the log:"; grep -iE "error|assert" <<<"$log"; fail=1; }
done
[ "$first" = "$second" ] || { echo "two runs with the same seed differ:"; diff <(echo "$first") <(echo "$second") | head -20; fail=1; }
[ $fail -eq 0 ] || { echo "$station" | tail -20; echo "$first" | tail -30; }
exit $fail
