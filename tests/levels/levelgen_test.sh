#!/usr/bin/env bash
# The level generator: the committed scenes and preset are what it writes from the committed
# descriptions, and a faulty description is refused with a message that names the level and
# the fault, writing nothing; no decor stands in a fight.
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
# No decor in a fight: every piece of every committed level keeps 4.5 units or more from the line
# between a stay point and its group's centre (measured from the written scenes, so a piece the
# generator lets through between the player and the enemies fails here).
python3 - "$1" <<'PY' || fail=1
import json, math, sys
root = sys.argv[1]
levels = json.load(open(f"{root}/tools/levelgen/levels.json"))["levels"]
bad = []
for n, level in enumerate(levels, 1):
    scene = json.load(open(f"{root}/assets/scenes/Level{n}.scene.json"))
    props = [c for o in scene["objects"] for c in [o] + o.get("children", []) if c.get("name") == "Props"]
    for i, p in enumerate(level["route"]):
        if not p.get("enemies"):
            continue
        sx, sz = p["at"]
        dx, dz = p.get("offset", [0, 0])
        cx, cz = sx + dx, sz + p.get("ahead", 13) + dz
        for piece in (c for pr in props for c in pr.get("children", [])):
            x, _, z = piece["position"]
            t = max(0.0, min(1.0, ((x - sx) * (cx - sx) + (z - sz) * (cz - sz)) / ((cx - sx) ** 2 + (cz - sz) ** 2)))
            if math.hypot(x - (sx + t * (cx - sx)), z - (sz + t * (cz - sz))) < 4.5:
                bad.append(f"Level{n}: {piece['name']} at ({x}, {z}) stands in fight {i + 1}")
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
PY
exit $fail
