#!/usr/bin/env python3
"""Every text of the screens is readable on a phone: at 414 x 896 (the UI's 1792 virtual units on
896 pixels) no line is under 11 pixels, and each text has at least 4.5:1 contrast (WCAG AA)
against what is drawn right behind it: the front-most sprite of its screen under the text's
centre, or, for a text straight over the level, the level itself (then it needs an outline or a
shadow). A backdrop that is not opaque is taken over both black and white, and the worse counts.

usage: text_legibility.py ASSET_ROOT"""
import json
import os
import sys

PIXELS_PER_UNIT = 896 / 1792
MIN_PIXELS = 11
MIN_CONTRAST = 4.5
# The screens a player reads, and the texts exempt from the check with the reason.
SCREENS = ["LobbyView", "InGameView", "DebriefingView", "GameOverView", "WeaponUnlockView",
           "TransitionView", "SaveNoticeView", "PopupNotifyView"]
# The unlock panel draws over its own opaque backdrop (a camera of its own), in this colour.
PANEL_BACKDROP = {"WeaponUnlockView": (0.09, 0.055, 0.23, 1.0)}
# Texts and plates the code colours when they show (template colour -> shown colour): the unlock
# panel's weapon name is white on the game's violet plate once the weapon is unlocked.
SHOWN_COLOURS = {("WeaponUnlockView", "Name"): (1, 1, 1, 1), ("WeaponUnlockView", "Name Plate"): (0.17, 0.11, 0.39, 1)}
# A part shown in another's place (it comes up as the other goes): its texts stand over what is
# behind both, not over the part it replaces. The debriefing's "+250 COINS" takes Claim's place.
REPLACES = {"Claimed": "Button"}
# Average advance of a character in Open Sans, as a share of the font size (bold is wider).
ADVANCE = {"OpenSans-Regular": 0.54, "OpenSans-Bold": 0.58}


def printed_size(f):
    """The font size a shrinking label ends at: its text must fit the width in its lines."""
    size = f.get("fontSize", 30)
    if f.get("overflow") != "ShrinkContent" or not f.get("text"):
        return size
    lines = max(1, f.get("maxLines", 1) or 1)
    width, height = f.get("width", 100), f.get("height", 100)
    chars = len(f["text"]) * ADVANCE.get(f.get("font", "OpenSans-Regular"), 0.56)
    return min(size, width * lines / chars, height / (lines * 1.1))


def colour(value):
    if isinstance(value, str):
        h = value.lstrip("#")
        parts = [int(h[i:i + 2], 16) / 255 for i in range(0, len(h), 2)]
        return tuple(parts + [1.0] * (4 - len(parts)))
    return tuple(list(value) + [1.0] * (4 - len(value)))


def luminance(c):
    def lin(v):
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2])


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def over(top, bottom):
    a = top[3]
    return tuple(top[i] * a + bottom[i] * (1 - a) for i in range(3)) + (1.0,)


def walk(obj, origin, panel_depth, order, out, path=()):
    path = path + (obj["name"],)
    pos = obj.get("position", [0, 0, 0])
    at = (origin[0] + pos[0], origin[1] + pos[1])
    active = obj.get("active", True)
    depth = panel_depth
    for comp in obj.get("components", []):
        if comp["type"] == "UIPanel":
            depth = comp.get("fields", {}).get("depth", 0)
    for comp in obj.get("components", []):
        f = comp.get("fields", {})
        if comp["type"] in ("UISprite", "UIImage") and active:
            out["sprites"].append({"name": obj["name"], "path": path, "at": at, "w": f.get("width", 100),
                                   "h": f.get("height", 100), "order": (depth, f.get("depth", 0), order[0]),
                                   "colour": SHOWN_COLOURS.get((out["screen"], obj["name"]),
                                                               colour(f.get("color", [1, 1, 1, 1]))),
                                   "sprite": f.get("spriteName", "")})
        if comp["type"] in ("UILabel", "UIText"):
            out["labels"].append({"name": obj["name"], "path": path, "at": at, "size": printed_size(f),
                                  "order": (depth, f.get("depth", 0), order[0]),
                                  "colour": SHOWN_COLOURS.get((out["screen"], obj["name"]),
                                                              colour(f.get("color", [1, 1, 1, 1]))),
                                  "effect": f.get("effect", "None"), "text": f.get("text", "")})
        order[0] += 1
    for child in obj.get("children", []):
        walk(child, at, depth, order, out, path)


def main():
    root = sys.argv[1]
    problems = []
    for screen in SCREENS:
        path = os.path.join(root, "resources", "UI", screen, screen + ".json")
        with open(path) as f:
            doc = json.load(f)
        found = {"sprites": [], "labels": [], "screen": screen}
        for obj in doc["objects"]:
            walk(obj, (0, 0), 0, [0], found)
        for label in found["labels"]:
            where = f"{screen}: \"{label['text'] or label['name']}\""
            pixels = label["size"] * PIXELS_PER_UNIT
            if pixels < MIN_PIXELS:
                problems.append(f"{where} is {pixels:.1f} px high at 414 x 896 (at least {MIN_PIXELS})")
            replaced = {REPLACES[n] for n in label["path"] if n in REPLACES}
            behind = [s for s in found["sprites"] if s["order"] < label["order"] and s["colour"][3] > 0.05
                      and not replaced.intersection(s["path"])
                      and s["sprite"] not in ("circle_soft", "rays", "shadow", "ring", "gradient", "star")
                      and abs(s["at"][0] - label["at"][0]) <= s["w"] / 2
                      and abs(s["at"][1] - label["at"][1]) <= s["h"] / 2]
            if behind:
                back = max(behind, key=lambda s: s["order"])["colour"]
            elif screen in PANEL_BACKDROP:
                back = PANEL_BACKDROP[screen]
            else:
                if label["effect"] == "None":
                    problems.append(f"{where} stands over the level with no plate, outline or shadow")
                continue
            worst = min(contrast(label["colour"], over(back, (0, 0, 0, 1))),
                        contrast(label["colour"], over(back, (1, 1, 1, 1))))
            if worst < MIN_CONTRAST:
                problems.append(f"{where}: contrast {worst:.2f}:1 against what is behind it (at least {MIN_CONTRAST})")
    for p in problems:
        print(p)
    print(f"text legibility: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
