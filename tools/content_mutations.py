#!/usr/bin/env python3
"""Random content mutations through the validator and the game, seeded and bounded.

Each mutation changes one content file of a scratch copy of assets/ (a number pushed to an
extreme, a value of another type, a key or element removed or doubled, text cut short or a NUL
byte appended, ...), then runs build/tools/validate-content and the headless game with the bot on
that copy, and puts the outcome in one of the kinds a player or an engineer can live with:

  played     the validator passes and the game plays with exit status 0
  mended     the validator reports the file (a value outside its limit, a file it names that is
             missing) and the game plays on with a warning that names the same file
  refused    the validator and the game both report the file (the game exits 1, having said so)
  on screen  the game could not load a level, said so on screen ("could not load") and went on
  not reached  the validator reports the file and the game's bounded run never loaded it

Anything else fails the run: an exit 0 after a logged error or assertion, a signal (a crash, an
abort), a sanitizer's report, a hang (the time limit), a problem only one of the two sees, or an error that
names no file. The file is restored after each mutation.

usage: content_mutations.py [--count N] [--seed S] [--build DIR] [--assets DIR] [--frames N]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

EXTREMES = [0, -1, 1, 2147483647, -2147483648, 4294967296, 1.8e19, -1.8e19, 1e-300, 0.5, 100000000]
STRINGS = ["", "../../etc/passwd", "/abs/path", "x" * 5000, "Nope", "templates/Nope", "\u00e9\u6f22"]


def nodes(doc, path=()):
    """Every (container, key, path) below doc, in document order."""
    if isinstance(doc, dict):
        for k, v in doc.items():
            yield doc, k, path + (k,)
            yield from nodes(v, path + (k,))
    elif isinstance(doc, list):
        for i, v in enumerate(doc):
            yield doc, i, path + (i,)
            yield from nodes(v, path + (i,))


def mutate(text, rng):
    """One random change of a content file's text; returns the new bytes and what was done."""
    kind = rng.random()
    if kind < 0.06:
        cut = rng.randrange(1, max(2, len(text)))
        return text[:cut].encode(), "cut at byte %d" % cut
    if kind < 0.09:
        return text.encode() + b"\0garbage", "a NUL byte after the end"
    try:
        doc = json.loads(text)
    except ValueError:
        return text.encode() + b"}", "a stray brace"
    places = list(nodes(doc))
    if not places:
        return b"[]", "an empty list"
    container, key, path = rng.choice(places)
    value = container[key]
    where = "/".join(str(p) for p in path)
    op = rng.random()
    if isinstance(value, bool) or op < 0.1:
        container[key] = rng.choice([None, "text", [], {}, 7])
        what = "%s: replaced by another type" % where
    elif isinstance(value, (int, float)):
        container[key] = rng.choice(EXTREMES)
        what = "%s: %r -> %r" % (where, value, container[key])
    elif isinstance(value, str):
        container[key] = rng.choice(STRINGS)
        what = "%s: a string -> %r" % (where, container[key][:20])
    elif isinstance(value, list) and value and op < 0.55:
        i = rng.randrange(len(value))
        if rng.random() < 0.5:
            del value[i]
            what = "%s: element %d removed" % (where, i)
        else:
            value.insert(i, json.loads(json.dumps(value[i])))
            what = "%s: element %d doubled" % (where, i)
    elif isinstance(value, dict) and value:
        k = rng.choice(list(value))
        if rng.random() < 0.6:
            del value[k]
            what = "%s: key %s removed" % (where, k)
        else:
            value[k + "_typo"] = value.pop(k)
            what = "%s: key %s misspelt" % (where, k)
    else:
        container[key] = rng.choice(EXTREMES)
        what = "%s: replaced by a number" % where
    return json.dumps(doc, indent=1).encode(), what


def run(cmd, limit):
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=limit)
        status, out = p.returncode, p.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        status, out = "hang", (e.stdout or b"").decode(errors="replace")
    return status, out, time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=36)
    ap.add_argument("--build", default="build")
    ap.add_argument("--assets", default="assets")
    ap.add_argument("--frames", type=int, default=900)
    ap.add_argument("--limit", type=float, default=120, help="seconds each program may take")
    a = ap.parse_args()
    game = os.path.join(a.build, "craftstrike")
    validator = os.path.join(a.build, "tools", "validate-content")
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="cs-mutations-")
    root = os.path.join(work, "assets")
    shutil.copytree(a.assets, root, symlinks=True)
    files = sorted(
        os.path.relpath(os.path.join(d, f), root)
        for folder in ("scenes", "templates", "resources", "data")
        for d, _, names in os.walk(os.path.join(root, folder))
        for f in names if f.endswith(".json"))
    # What the unmutated assets report: only what a mutation adds counts against it.
    _, base_out, _ = run([validator, root], a.limit)
    baseline = {l for l in base_out.splitlines() if l and not l.startswith("validate-content:")}
    kinds = {"played": 0, "mended": 0, "refused": 0, "on screen": 0, "not reached": 0}
    faults = []
    slowest = 0.0
    started = time.monotonic()
    try:
        for n in range(a.count):
            rel = rng.choice(files)
            path = os.path.join(root, rel)
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                original = f.read()
            data, what = mutate(original, rng)
            with open(path, "wb") as f:
                f.write(data)
            try:
                vs, vout, _ = run([validator, root], a.limit)
                problems = [l for l in vout.splitlines()
                            if l and not l.startswith("validate-content:") and l not in baseline]
                data_dir = os.path.join(work, "data-%d" % n)
                cmd = [game, "--headless", "--bot", "--seed", str(a.seed + n), "--frames", str(a.frames),
                       "--data-dir", data_dir, "--assets", root]
                base = os.path.basename(rel)
                if rel.startswith("scenes/Level") and base[5:-11].isdigit():
                    cmd += ["--level", base[5:-11]]
                elif n % 2:
                    cmd += ["--skip-crafting"]
                gs, gout, seconds = run(cmd, a.limit)
                slowest = max(slowest, seconds)
                shutil.rmtree(data_dir, ignore_errors=True)
                logged = "[error]" in gout or "[assert]" in gout
                named = {p.split(":")[0] for p in problems}
                game_names = any(f in gout for f in named)
                kind, why = None, ""
                sanitizer = any(m in gout or m in vout for m in ("runtime error:", "Sanitizer"))
                if sanitizer:
                    why = "a sanitizer report"
                elif gs == "hang" or vs == "hang":
                    why = "a hang (over %.0f s)" % a.limit
                elif gs not in (0, 1, 2):
                    why = "the game ended by a signal or an abort (status %s)" % gs
                elif vs not in (0, 1):
                    why = "the validator ended with status %s" % vs
                elif gs == 0 and logged:
                    why = "exit 0 after a logged failure"
                elif any(not f.endswith(".json") for f in named):
                    why = "a validator problem that names no content file"
                elif not problems:
                    kind = "played" if gs == 0 else None
                    why = "the game refused what the validator passed"
                elif gs == 1 and game_names:
                    kind = "on screen" if "could not be loaded" in gout else "refused"
                elif gs == 1:
                    why = "the game failed without naming the file"
                elif game_names:
                    kind = "mended"  # played on with a warning naming the file
                else:
                    kind = "not reached"  # the bot's frames never loaded the file; the validator said it
                if kind:
                    kinds[kind] += 1
                else:
                    faults.append("%d %s (%s): %s\n    validator %s: %s\n    game %s: %s" % (
                        n, rel, what, why, vs, (problems or ["-"])[0][:300], gs,
                        "\n      ".join(l for l in gout.splitlines()
                                        if "[error]" in l or "[assert]" in l or "craftstrike:" in l)[:600]))
            finally:
                with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(original)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    total = time.monotonic() - started
    print("content mutations: %d (seed %d) in %.0f s, slowest game run %.1f s: %s" % (
        a.count, a.seed, total, slowest, ", ".join("%s %d" % kv for kv in kinds.items())))
    for f in faults:
        print("FAULT " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
