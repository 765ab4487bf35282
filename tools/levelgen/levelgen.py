#!/usr/bin/env python3
"""Writes the level scenes and the levels preset from short level descriptions.

tools/levelgen/levels.json describes each level: its theme, its route (the points after the
start, each a stay point with its enemies by template, or a transition point), props for chain
bursts at each fight, and the decor beside the path. tools/levelgen/themes/<Theme>.json holds a
theme's look: light, sky, distant hills and the decor pieces the descriptions name.

    python3 tools/levelgen/levelgen.py            # writes assets/scenes/LevelN.scene.json and
                                                  # assets/data/LevelsPreset.json
    python3 tools/levelgen/levelgen.py --check    # exits 1 when a committed file differs

The output is committed; run build/tools/validate-content afterwards. See docs/levels.md.
"""
import argparse
import json
import math
import random
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HERE = Path(__file__).resolve().parent
MAT = "resources/Materials/Levels/"
TEMPLATES = {"Grunt", "Brute", "Imp"}

# Distances, in units, that set how a fight plays. Enemies stand this far beyond their stay point
# and start to walk when the player is within the reach; a row holds this many enemies. The
# portrait camera sees about 16 degrees to each side: a row of three, 2.2 apart (the back rows
# staggered), stays in view from the stay point, and an enemy walks straight at the player, so it
# stays in view all the way in. A wider row would send its outer enemies in unseen.
ENEMY_AHEAD = 13.0
REACH = 17
ROW_SPACING = 2.2
ROW_DEPTH = 2.6
ROW_SIZE = 3
COMBAT_WAIT = 0.6
# The player walks each segment in `walkSeconds` (the rig's 2.4 s unless a level sets it) and
# leaves a transition point this long after setting off for it: just after arriving, so the walk
# goes on with hardly a stop.
WALK_SECONDS = 2.4
TRANSITION_PAUSE = 0.2
# Decor keeps this far from the line between a stay point and its group: the row of three is
# 4.4 units wide, the back rows staggered a little further, and a piece has a width of its own.
FIGHT_CLEAR = 5.0


class DescriptionError(Exception):
    pass


def r2(v):
    return round(float(v), 2)


def mesh(name, position, scale, shape, material, rotation=None):
    o = {"name": name, "position": position, "scale": scale,
         "components": [{"type": "MeshRenderer", "fields": {"mesh": shape, "materials": [MAT + material]}}]}
    if rotation is not None:
        o["rotation"] = rotation
    return o


def scaled_decor(proto, size):
    """A decor piece `size` times its prototype: a piece with a mesh on its root grows on its root
    (flat pieces such as pools keep their height), a composite piece grows its parts."""
    o = json.loads(json.dumps(proto))
    if size == 1:
        return o
    if "scale" in o:
        sx, sy, sz = o["scale"]
        flat = sy < 0.1
        o["scale"] = [r2(sx * size), sy if flat else r2(sy * size), r2(sz * size)]
    else:
        for c in o.get("children", []):
            c["position"] = [r2(v * size) for v in c["position"]]
            c["scale"] = [r2(v * size) for v in c["scale"]]
    for c in o.get("components", []):
        if c["type"] == "BlobShadow":
            c["fields"]["radius"] = r2(c["fields"]["radius"] * size)
    return o


class Level:
    def __init__(self, index, desc, kit):
        self.n = index
        self.desc = desc
        self.kit = kit
        self.t = kit["name"]
        self.rng = random.Random(desc.get("seed", index * 7919))
        self.route = desc["route"]
        if not self.route:
            raise DescriptionError(f"level {index}: the route is empty")
        self.points = [(0.0, 0.0)] + [(float(p["at"][0]), float(p["at"][1])) for p in self.route]
        for i, p in enumerate(self.route, 1):
            last = i == len(self.route)
            if last and (p.get("enemies") or p.get("transition")):
                raise DescriptionError(f"level {index}: the last route point is the finish; it holds no enemies")
            if not last and not p.get("enemies") and not p.get("transition"):
                raise DescriptionError(f"level {index}: route point {i} needs enemies or \"transition\": true")
            for e in p.get("enemies", []):
                if e not in TEMPLATES:
                    raise DescriptionError(f"level {index}: route point {i}: unknown enemy template {e!r}")
        self.finish = self.points[-1]

    # The route ------------------------------------------------------------------------------
    def path(self):
        kids = []
        for i, (x, z) in enumerate(self.points):
            kids.append(mesh(f"Joint {i}", [x, 0.03, z], [3.2, 0.06, 3.2], "Cylinder", self.t + "Path"))
            if i + 1 < len(self.points):
                nx, nz = self.points[i + 1]
                dx, dz = nx - x, nz - z
                seg = mesh(f"Segment {i}", [r2((x + nx) / 2), 0.02, r2((z + nz) / 2)],
                           [3.2, 0.06, round(math.hypot(dx, dz), 3)], "Box", self.t + "Path")
                seg["rotation"] = [0, r2(math.degrees(math.atan2(dx, dz))), 0]
                kids.append(seg)
        return {"name": "Path", "position": [0, 0, 0], "children": kids}

    def waypoints(self):
        kids = []
        for i, (x, z) in enumerate(self.points):
            last = i == len(self.points) - 1
            look = self.t + ("Start" if i == 0 else "FinishA" if last else "Marker")
            o = {"name": f"Waypoint {i}", "position": [x, 0, z], "components": [], "children": [
                mesh("Marker", [0, 0.08, 0], [1.1, 0.06, 1.1], "Cylinder", look),
                mesh("Pin", [0, 0.45, 0], [0.28, 0.28, 0.28], "Sphere", look)], "id": f"wp{i}"}
            if i > 0:
                p = self.route[i - 1]
                if last:
                    fields = {"ShouldStayOnPoint": False}
                elif p.get("enemies"):
                    fields = {"ShouldStayOnPoint": True,
                              "_enemiesRelatedToPoint": [{"ref": f"e{i}_{k}"} for k in range(len(p["enemies"]))],
                              "TimeToWait": COMBAT_WAIT}
                else:
                    wait = r2(self.desc.get("walkSeconds", WALK_SECONDS) + TRANSITION_PAUSE)
                    fields = {"ShouldStayOnPoint": True, "_isTransitionPoint": True, "TimeToWait": wait}
                o["components"].append({"type": "Point", "fields": fields})
            o["components"].append({"type": "HiveEntity"})
            kids.append(o)
        return {"name": "Waypoints", "position": [0, 0, 0], "children": kids}

    def finish_gate(self):
        (px, pz), (fx, fz) = self.points[-2], self.finish
        turn = r2(math.degrees(math.atan2(fx - px, fz - pz)))
        tiles = []
        for a in range(6):
            for b in range(3):
                tiles.append(mesh(f"Tile {a}-{b}", [a - 2.5, 0.06, b - 1], [1, 0.1, 1], "Box",
                                  self.t + ("FinishA" if (a + b) % 2 == 0 else "FinishB")))
        return {"name": "Finish", "position": [fx, 0, fz], "rotation": [0, turn, 0],
                "components": [{"type": "HiveEntity"}], "children": [
                    {"name": "Checker", "position": [0, 0, 0], "children": tiles},
                    mesh("Post Left", [-3.3, 2.0, 0], [0.5, 4.0, 0.5], "Box", self.t + "Arch"),
                    mesh("Post Right", [3.3, 2.0, 0], [0.5, 4.0, 0.5], "Box", self.t + "Arch"),
                    mesh("Banner", [0, 4.1, 0], [7.2, 0.9, 0.3], "Box", self.t + "Banner"),
                    mesh("Flag Left", [-3.3, 4.6, 0], [0.6, 0.9, 0.6], "Cone", self.t + "FinishA"),
                    mesh("Flag Right", [3.3, 4.6, 0], [0.6, 0.9, 0.6], "Cone", self.t + "FinishA"),
                    {"name": "Finish Area", "position": [0, 1, 0], "scale": [6, 2, 3], "components": [
                        {"type": "HiveEntity"},
                        {"type": "BoxCollider", "fields": {"size": [7, 2, 2], "isTrigger": True}},
                        {"type": "Finish", "fields": {"_gameStateHandler": {"ref": "state"}}}]}]}

    # The fights -----------------------------------------------------------------------------
    def fight_centre(self, i):
        """Where a stay point's group stands: ahead of the point along the walk, on the path."""
        x, z = self.points[i]
        p = self.route[i - 1]
        dx, dz = p.get("offset", [0, 0])
        return x + dx, z + p.get("ahead", ENEMY_AHEAD) + dz

    def enemies(self):
        kids = []
        speed = self.desc.get("enemySpeed")
        for i, p in enumerate(self.route, 1):
            names = p.get("enemies", [])
            if not names:
                continue
            cx, cz = self.fight_centre(i)
            rows = [names[k:k + ROW_SIZE] for k in range(0, len(names), ROW_SIZE)]
            k = 0
            for r, row in enumerate(rows):
                # Rows stagger so the back row is seen between the front one.
                shift = (ROW_SPACING / 2) if r % 2 else 0
                for c, name in enumerate(row):
                    x = cx + (c - (len(row) - 1) / 2) * ROW_SPACING + shift + self.rng.uniform(-0.3, 0.3)
                    z = cz + r * ROW_DEPTH + self.rng.uniform(-0.4, 0.4)
                    moves = {"_gameStateHandler": {"ref": "state"}, "_distanceToStartWalk": REACH}
                    if speed and name in speed:
                        moves["_speed"] = speed[name]
                    kids.append({"template": f"templates/Enemies/{name}", "name": f"{name} {i}-{k}",
                                 "id": f"e{i}_{k}", "position": [r2(x), 0, r2(z)], "rotation": [0, 180, 0],
                                 "overrides": {":EnemyMovement": moves,
                                               ":PlayerKiller": {"_gameStateHandler": {"ref": "state"}}},
                                 "components": [{"type": "HiveEntity"}]})
                    k += 1
        return {"name": "Enemies", "children": kids}

    def props(self):
        """Crates stacked beside each group and barrels in among it: one burst throws both."""
        crates, barrels = [], []
        for i, p in enumerate(self.route, 1):
            if not p.get("enemies"):
                continue
            cx, cz = self.fight_centre(i)
            for b, (bx, bz) in enumerate(p.get("barrels", [])):
                barrels.append({"template": "templates/Props/Barrel", "name": f"Barrel {i}-{b}",
                                "position": [r2(cx + bx), 0, r2(cz + bz)], "components": [{"type": "HiveEntity"}]})
            for s, (sx, sz) in enumerate(p.get("crates", [])):
                for c, (ox, oy, oz) in enumerate([(0, 0.5, 0), (-0.15, 0.5, 1.15), (-0.3, 1.5, 0)]):
                    crates.append({"template": "templates/Props/Crate", "name": f"Crate {i}-{s}-{c}",
                                   "position": [r2(cx + sx + ox), oy, r2(cz + sz + oz)],
                                   "rotation": [0, self.rng.randrange(0, 40), 0],
                                   "components": [{"type": "HiveEntity"}]})
        return {"name": "Crates", "children": crates}, {"name": "Barrels", "children": barrels}

    # The look -------------------------------------------------------------------------------
    def decor(self):
        d = self.desc.get("decor", "auto")
        if d == "auto":
            d = self.auto_decor()
        kids, count = [], {}
        for e in d:
            kind = e["kind"]
            if kind not in self.kit["decor"]:
                raise DescriptionError(f"level {self.n}: theme {self.t} has no decor {kind!r}")
            proto = self.kit["decor"][kind]
            o = {"name": f"{kind} {count.get(kind, 0)}"}
            count[kind] = count.get(kind, 0) + 1
            size = e.get("size", 1)
            piece = scaled_decor(proto, size)
            for a, b in e.get("recolour", {}).items():
                piece = json.loads(json.dumps(piece).replace(f'"{MAT}{a}"', f'"{MAT}{b}"'))
            # A piece with a mesh on its root stands on the ground at half its height.
            y = piece.pop("_y", 0)
            if "scale" in proto and proto["scale"][1] >= 0.1:
                y = r2(y * size)
            o["position"] = [e["at"][0], y, e["at"][1]]
            piece.pop("position", None)
            o.update(piece)
            if "turn" in e:
                o["rotation"] = [0, e["turn"], 0]
            kids.append(o)
        return {"name": "Props", "position": [0, 0, 0], "children": kids}

    def path_x(self, z):
        """Where the walk crosses the line at depth z (routes may run across the ground)."""
        pts = self.points
        if z <= pts[0][1]:
            return pts[0][0]
        for (ax, az), (bx, bz) in zip(pts, pts[1:]):
            if az <= z <= bz and bz > az:
                return ax + (bx - ax) * (z - az) / (bz - az)
        return pts[-1][0]

    def auto_decor(self):
        """Decor on both sides of the walk, clear of the path and the fights, inside the rims."""
        kinds = list(self.kit["decor"])
        tall = [k for k in kinds if "scale" not in self.kit["decor"][k]] or kinds
        low = [k for k in kinds if "scale" in self.kit["decor"][k]] or kinds
        out = []
        z = 2.0
        while z < self.finish[1] + 6:
            centre = self.path_x(z)
            for side in (-1, 1):
                x = centre + side * self.rng.uniform(8, 14)
                out.append({"kind": self.rng.choice(tall), "at": [r2(x), r2(z + self.rng.uniform(-1, 1))],
                            "size": r2(self.rng.choice([1, 1.15, 1.3]))})
            if self.rng.random() < 0.5:
                x = self.path_x(z + 3) + self.rng.choice([-1, 1]) * self.rng.uniform(4.5, 6)
                out.append({"kind": self.rng.choice(low), "at": [r2(x), r2(z + 3)],
                            "size": r2(self.rng.choice([0.9, 1, 1.2])), "turn": self.rng.randrange(-40, 40)})
            z += 7
        # Nothing stands in a fight: between a stay point and its group, and around the group, a
        # piece would stop the shots and hide the enemies (it is drawn and dropped, so the rest of
        # the decor stays where it was).
        out = [e for e in out if not self.in_a_fight(*e["at"])]
        for e in out:
            if e["size"] == 1:
                del e["size"]
        return out

    def in_a_fight(self, x, z):
        """Whether (x, z) lies in a fight's lane: within FIGHT_CLEAR of the line from a stay point
        to the back of its group."""
        for i, p in enumerate(self.route, 1):
            if not p.get("enemies"):
                continue
            sx, sz = self.points[i]
            cx, cz = self.fight_centre(i)
            rows = (len(p["enemies"]) + ROW_SIZE - 1) // ROW_SIZE
            bz = cz + (rows - 1) * ROW_DEPTH + 1.5
            dx, dz = cx - sx, bz - sz
            t = max(0.0, min(1.0, ((x - sx) * dx + (z - sz) * dz) / (dx * dx + dz * dz)))
            if math.hypot(x - (sx + t * dx), z - (sz + t * dz)) < FIGHT_CLEAR:
                return True
        return False

    def scenery(self):
        fz = self.finish[1]
        hills = [mesh(f"Hill {i}", [h["offset"][0], h["offset"][1], r2(fz + h["offset"][2])], h["scale"],
                      "Sphere", h["material"]) for i, h in enumerate(self.kit["hills"])]
        return {"name": "Scenery", "position": [0, 0, 0], "children": hills}

    def scene(self):
        fz = self.finish[1]
        light = dict(self.kit["light"])
        rotation = light.pop("rotation")
        crates, barrels = self.props()
        ground_z = r2(fz / 2 - 2)
        ground_len = max(90, int(fz + 50))
        # Wide enough for a route that runs across it, with room for the decor beside the walk.
        half = max(30, int(max(abs(x) for x, _ in self.points) + 18))
        player = {"template": "templates/Player/PlayerRig", "name": "Player", "id": "player",
                  "position": [0, 0, 0],
                  "comment": "The player rig: camera, hands and the weapon pivot that receives the crafted weapon; "
                             "the route walker and body on top.",
                  "overrides": {"Main Camera:Camera": {"clearColor": self.kit["sky"]},
                                "Main Camera/Hands/Right Hand/Weapon Pivot:WeaponReceiver": {"_gameState": {"ref": "state"}},
                                ":Movement": {"_waypoints": [{"ref": f"wp{i}"} for i in range(1, len(self.points))]}}}
        if "walkSeconds" in self.desc:
            player["overrides"][":Movement"]["_movingSpeed"] = self.desc["walkSeconds"]
        ground = mesh("Ground", [0, -0.5, ground_z], [2 * half, 1, ground_len], "Box", self.t + "Ground")
        ground["components"].append({"type": "BoxCollider", "fields": {"size": [1, 1, 1]}})
        ground["layer"] = "Floor"
        return {"objects": [
                    {"name": "Directional Light", "rotation": rotation,
                     "components": [{"type": "Light", "fields": light}]},
                    player, ground,
                    mesh("Rim Left", [-half - 0.5, -0.2, ground_z], [1, 1.6, ground_len], "Box", self.t + "Rim"),
                    mesh("Rim Right", [half + 0.5, -0.2, ground_z], [1, 1.6, ground_len], "Box", self.t + "Rim"),
                    self.scenery(),
                    {"name": "Stage", "position": [0, 0, 0],
                     "comment": f"Written by tools/levelgen/levelgen.py from level {self.n} of tools/levelgen/levels.json: "
                                "change the description and run the generator rather than editing this file.",
                     "children": [
                        self.path(), self.waypoints(),
                        {"name": "Start Pad", "position": [0, 0.07, 0], "scale": [2.6, 0.1, 2.6], "components": [
                            {"type": "MeshRenderer", "fields": {"mesh": "Cylinder", "materials": [MAT + self.t + "Start"]}},
                            {"type": "HiveEntity"}]},
                        self.finish_gate(), self.decor(),
                        {"name": "Level State", "components": [
                            {"type": "GameStateHandler", "id": "state",
                             "fields": {"_playerMovement": {"ref": "player"}, "_unlockController": {"ref": "unlock"}}},
                            {"type": "HiveEntity"}]},
                        self.enemies(), crates, barrels,
                        {"name": "Kill Zone", "position": [0, -12, 20], "components": [
                            {"type": "BoxCollider", "fields": {"size": [400, 4, 400], "isTrigger": True}},
                            {"type": "DeathCollider"}, {"type": "HiveEntity"}]}]},
                    # The weapon unlock panel the level state shows at the finish.
                    {"template": "resources/UI/WeaponUnlockView/WeaponUnlockView", "name": "Weapon Unlock", "id": "unlock",
                     "overrides": {":WeaponUnlockController": self.unlock()}}]}

    def unlock(self):
        """The unlock panel's settings: the points this level adds to the weapon being earned."""
        fields = {"_localStorage": {"ref": "player"}}
        if "unlockPoints" in self.desc:
            points = self.desc["unlockPoints"]
            if not isinstance(points, int) or isinstance(points, bool) or not 0 <= points <= 100:
                raise DescriptionError(f"level {self.n}: \"unlockPoints\" is {points!r}; a whole number from 0 to 100")
            fields["_unlockingPoints"] = points
        return fields


def load_kits():
    kits = {}
    for f in sorted((HERE / "themes").glob("*.json")):
        kits[f.stem] = json.loads(f.read_text())
    return kits


def dump(obj):
    return json.dumps(obj, indent=1, ensure_ascii=False) + "\n"


def build(desc_path):
    desc = json.loads(Path(desc_path).read_text())
    kits = load_kits()
    files = {}
    preset = []
    for n, level in enumerate(desc["levels"], 1):
        theme = level.get("theme")
        if theme not in kits:
            raise DescriptionError(f"level {n}: unknown theme {theme!r} (have {', '.join(kits)})")
        files[f"assets/scenes/Level{n}.scene.json"] = dump(Level(n, level, kits[theme]).scene())
        preset.append({"sceneName": f"Level{n}", "isAllowForRandomSelection": level.get("random", True)})
    files["assets/data/LevelsPreset.json"] = dump({"type": "LevelsPreset", "fields": {"levels": preset}})
    return files


def table(desc_path):
    """The markdown table of the levels: what docs/levels.md shows (scripts/winrate --write fills
    the bot's columns)."""
    desc = json.loads(Path(desc_path).read_text())
    rows = ["| Level | Theme | Stay points (fights + transitions) | Enemies by template | Props (barrels, crate stacks) | Route length | Unlock points | Player win rate | Expert win rate | Player play time | Longest quiet |",
            "|---|---|---|---|---|---|---|---|---|---|---|"]
    for n, level in enumerate(desc["levels"], 1):
        route = level["route"]
        fights = [p for p in route if p.get("enemies")]
        transitions = [p for p in route if p.get("transition")]
        count = {}
        for p in fights:
            for e in p["enemies"]:
                count[e] = count.get(e, 0) + 1
        total = sum(count.values())
        by = ", ".join(f"{count[k]} {k}" for k in sorted(count))
        barrels = sum(len(p.get("barrels", [])) for p in fights)
        stacks = sum(len(p.get("crates", [])) for p in fights)
        points = [(0.0, 0.0)] + [tuple(p["at"]) for p in route]
        length = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(points, points[1:]))
        per = "/".join(str(len(p["enemies"])) for p in fights)
        speed = level.get("enemySpeed")
        slow = " (speeds: " + ", ".join(f"{k} {v}" for k, v in sorted(speed.items())) + ")" if speed else ""
        rows.append(f"| {n} | {level['theme']} | {len(fights)} + {len(transitions)} ({per}) | {total}: {by}{slow} | "
                    f"{barrels}, {stacks} | {length:.0f} u | {level.get('unlockPoints', 100)} | n/a | n/a | n/a | n/a |")
    return "\n".join(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--levels", default=str(HERE / "levels.json"), help="the level descriptions")
    ap.add_argument("--out", default=str(ROOT), help="the checkout to write into")
    ap.add_argument("--check", action="store_true", help="compare with the files on disk, write nothing")
    ap.add_argument("--table", action="store_true", help="print the levels table of docs/levels.md, write nothing")
    a = ap.parse_args()
    if a.table:
        try:
            print(table(a.levels))
        except (DescriptionError, KeyError, ValueError, TypeError) as e:
            print(f"levelgen: {a.levels}: {e}", file=sys.stderr)
            return 2
        return 0
    try:
        files = build(a.levels)
    except (DescriptionError, KeyError, ValueError, TypeError) as e:
        print(f"levelgen: {a.levels}: {e}", file=sys.stderr)
        return 2
    stale = []
    for rel, text in files.items():
        path = Path(a.out) / rel
        if a.check:
            if not path.exists() or path.read_text() != text:
                stale.append(rel)
        else:
            path.write_text(text)
    if a.check and stale:
        print("levelgen: out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    if not a.check:
        print(f"levelgen: wrote {len(files)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
