#!/usr/bin/env bash
# The level generator: the committed scenes and preset are what it writes from the committed
# descriptions, and a faulty description is refused with a message that names the level and
# the fault, writing nothing.
set -u
gen="$1/tools/levelgen/levelgen.py"
fail=0
python3 "$gen" --check || { echo "committed levels differ from the generator's output: run $gen"; fail=1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/assets/scenes" "$tmp/assets/data"
expect() {  # description, expected message
    printf '%s' "$1" > "$tmp/levels.json"
    out=$(python3 "$gen" --levels "$tmp/levels.json" --out "$tmp" 2>&1); rc=$?
    if [ $rc -ne 2 ] || ! grep -q "$2" <<<"$out"; then echo "expected refusal with '$2', got $rc: $out"; fail=1; fi
    if [ -n "$(ls "$tmp/assets/scenes")" ]; then echo "a refused description wrote files"; fail=1; fi
}
expect '{"levels": [{"theme": "Moon", "route": [{"at": [0, 10]}]}]}' "level 1: unknown theme 'Moon'"
expect '{"levels": [{"theme": "Meadow", "route": [{"at": [0, 10], "enemies": ["Dragon"]}, {"at": [0, 20]}]}]}' "unknown enemy template 'Dragon'"
expect '{"levels": [{"theme": "Meadow", "route": [{"at": [0, 10]}, {"at": [0, 20]}]}]}' "route point 1 needs enemies"
expect '{"levels": [{"theme": "Meadow", "route": [{"at": [0, 10], "enemies": ["Grunt"]}]}]}' "the last route point is the finish"
expect '{"levels": [{"theme": "Meadow", "route": []}]}' "the route is empty"
expect '{"levels": [{"theme": "Meadow", "unlockPoints": 150, "route": [{"at": [0, 10], "enemies": ["Grunt"]}, {"at": [0, 20]}]}]}' "level 1: \"unlockPoints\" is 150"
expect '{"levels": [' "levelgen:"
# A good description writes a scene and the preset.
printf '%s' '{"levels": [{"theme": "Autumn", "unlockPoints": 34, "route": [{"at": [0, 10], "enemies": ["Grunt"], "barrels": [[0, -2]]}, {"at": [0, 20]}]}]}' > "$tmp/levels.json"
python3 "$gen" --levels "$tmp/levels.json" --out "$tmp" >/dev/null || { echo "a good description failed"; fail=1; }
[ -f "$tmp/assets/scenes/Level1.scene.json" ] && grep -q '"Level1"' "$tmp/assets/data/LevelsPreset.json" || { echo "nothing written"; fail=1; }
grep -q '"_unlockingPoints": 34' "$tmp/assets/scenes/Level1.scene.json" || { echo "the unlock points were not written"; fail=1; }
exit $fail
