#!/usr/bin/env python3
"""Crash-safety harness: starts the game (or, in builds without the player bot, crash-driver, which
saves through the same preferences store and tracks through the same services library) from one
data folder, kills it with SIGKILL at a random moment, and starts it again, KILLS times. After each
kill it checks that
  - the program had not stopped by itself and every start got going (a run that lived more than
    two seconds must have reached its first frame / its first line);
  - prefs.json reads as one of the records the program wrote: complete (never a mix of two), and not
    older than the last save that returned before the kill (never lost); nothing was moved aside
    as corrupt;
  - the analytics outbox (outbox.db) holds every event handed to the facade more than 0.1 s before
    the kill.
  tools/crash_harness.py [--kills N] [--max-life S] [--mode auto|driver|bot] [--seed S] [--build DIR]
Prints one line of figures at the end; exits 1 at the first broken promise, saying which."""
import argparse
import glob
import json
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRACE = 0.1  # an event older than this at the kill must be in the outbox


class Failure(Exception):
    pass


def bot_available(game):
    """The bot is there when --help lists --cycles and a bot run does not say it is missing."""
    try:
        helptext = subprocess.run([game, "--help"], capture_output=True, text=True, timeout=30).stdout
    except OSError:
        return False
    if "--cycles" not in helptext or "--bot" not in helptext:
        return False
    with tempfile.TemporaryDirectory() as d:
        p = subprocess.run([game, "--headless", "--bot", "--cycles", "1", "--frames", "2", "--data-dir", d,
                            "--assets", os.path.join(ROOT, "assets")], capture_output=True, text=True, timeout=60)
    return "no bot in this build" not in p.stdout + p.stderr


class Run:
    """One start of the program, its output lines with the time each arrived."""

    def __init__(self, args):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.started = time.monotonic()
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def kill_after(self, seconds):
        deadline = self.started + seconds
        while time.monotonic() < deadline and self.proc.poll() is None:
            time.sleep(min(0.005, max(0.0, deadline - time.monotonic())))
        exited = self.proc.poll()
        killed_at = time.monotonic()
        if exited is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.reader.join()
        return exited, killed_at


def progress(stats):
    if stats["kills"] % 100 == 0:
        print(f"  {stats['kills']} kills clean", flush=True)


def quarantined(data):
    return glob.glob(os.path.join(data, "*.corrupt*"))


def outbox_query(data, sql, args=()):
    path = os.path.join(data, "outbox.db")
    if not os.path.exists(path):
        return []
    db = sqlite3.connect(path, timeout=5)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


def outbox_records(data, after_id=0):
    """The record numbers of the driver's events in rows after after_id, and the highest row id."""
    rows = outbox_query(data, "SELECT id, json_extract(record, '$.p[0][1]') FROM events WHERE id > ?", (after_id,))
    return {r[1] for r in rows}, max([r[0] for r in rows], default=after_id)


def read_prefs(data):
    path = os.path.join(data, "prefs.json")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        raw = f.read()
    try:
        doc = json.loads(raw)
    except ValueError as e:
        raise Failure(f"prefs.json does not parse ({e}); {len(raw)} bytes")
    if not isinstance(doc, dict) or not isinstance(doc.get("entries"), dict):
        raise Failure("prefs.json has no entries object")
    return raw, doc["entries"]


def check_driver_record(entries):
    """Record n: crash.n = n, crash.s = "record n", crash.f = n / 4, crash.pad of n % 997 letters."""
    try:
        n = entries["crash.n"]["int"]
        ok = (entries["crash.s"]["string"] == f"record {n}" and entries["crash.f"]["float"] == n / 4
              and entries["crash.pad"]["string"] == chr(ord("a") + n % 26) * (n % 997))
    except (KeyError, TypeError):
        raise Failure(f"prefs.json is not a whole record: {sorted(entries)}")
    if not ok:
        raise Failure(f"prefs.json mixes records: {entries}")
    return n


def driver_campaign(a, data, rng, stats):
    driver = os.path.join(a.build, "tools", "crash-driver")
    saved = 0          # the last record whose save returned
    expected = set()   # events handed over more than GRACE before a kill
    for k in range(a.kills):
        before = read_prefs(data)
        n = check_driver_record(before[1]) if before else 0
        if n not in (saved, saved + 1):
            raise Failure(f"kill {k}: prefs.json holds record {n}, the last save that returned was {saved}")
        if n == saved + 1:
            stats["in_flight_kept"] += 1
        saved = n
        first_row = outbox_query(data, "SELECT COALESCE(MAX(id), 0) FROM events")[0][0] if k else 0
        run_expected = set()
        run_tracked = {}   # record -> when it was handed over
        life = rng.uniform(0, a.max_life)
        run = Run([driver, data])
        exited, killed_at = run.kill_after(life)
        if exited is not None:
            raise Failure(f"kill {k}: the driver stopped by itself with status {exited}: {run.lines[-5:]}")
        started = False
        for _, line in run.lines:
            word = line.split()
            if word[:1] == ["start"]:
                started = True
                if int(word[1]) != n or word[2] != "0":
                    raise Failure(f"kill {k}: the store loaded {word[1]} (quarantined {word[2]}), the file held {n}")
            elif word[:1] == ["saved"]:
                saved = int(word[1])
                stats["saves"] += 1
            elif word[:1] == ["tracked"]:
                run_tracked[word[1]] = int(word[2]) / 1e9
                if run_tracked[word[1]] <= killed_at - GRACE:
                    run_expected.add(word[1])
        expected |= run_expected
        if not started and life > 2:
            raise Failure(f"kill {k}: no start after {life:.2f} s")
        stats["kills"] += 1
        stats["killed_before_start"] += not started
        progress(stats)
        if quarantined(data):
            raise Failure(f"kill {k}: files moved aside as corrupt: {quarantined(data)}")
        # Each kill checks this run's events; every 25th kill and the last check every event so far.
        whole = k % 25 == 24 or k == a.kills - 1
        have, newest = outbox_records(data, 0 if whole else first_row)
        # How long the oldest event not yet committed at the kill had waited: the writer's lag.
        waiting = [killed_at - t for r, t in run_tracked.items() if r not in have]
        stats["longest_uncommitted_ms"] = max(stats["longest_uncommitted_ms"], round(max(waiting, default=0) * 1000))
        lost = (expected if whole else run_expected) - have
        if lost:
            raise Failure(f"kill {k}: {len(lost)} events older than {GRACE} s are not in the outbox "
                          f"(e.g. record {sorted(lost, key=int)[:5]})")
    stats["events_checked"] = len(expected)
    # The start after the last kill, run to its end: it must start and stop cleanly.
    p = subprocess.run([driver, data, "3"], capture_output=True, text=True, timeout=60)
    if p.returncode != 0 or not p.stdout.startswith("start "):
        raise Failure(f"the start after the last kill failed (status {p.returncode}): {p.stdout[-300:]}{p.stderr[-300:]}")


def bot_campaign(a, data, rng, stats):
    """The real game with the bot. What it saves is not printed, so prefs.json is read as it goes:
    after a kill the file must be whole and be a record seen during the run or a newer whole one."""
    game = os.path.join(a.build, "craftstrike")
    seen_rows = 0
    for k in range(a.kills):
        before = read_prefs(data)
        life = rng.uniform(0, a.max_life)
        run = Run([game, "--headless", "--bot", "--cycles", "1000000", "--seed", str(a.seed + k), "--data-dir", data,
                   "--assets", os.path.join(ROOT, "assets")])
        records, stamps = set(), []
        if before:
            records.add(before[0])
        stop = threading.Event()

        def watch():
            while not stop.is_set():
                try:
                    p = read_prefs(data)
                    if p:
                        records.add(p[0])
                    rows = outbox_query(data, "SELECT COALESCE(MAX(id), 0), COUNT(*) FROM events")
                    if rows:  # no outbox yet before the first start's writer made it
                        stamps.append((time.monotonic(), *rows[0]))
                except (Failure, sqlite3.Error, OSError):
                    pass  # a read racing the writer; the check after the kill is the one that counts
                time.sleep(0.02)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        exited, killed_at = run.kill_after(life)
        stop.set()
        watcher.join()
        if exited is not None:
            raise Failure(f"kill {k}: the game stopped by itself with status {exited}: {run.lines[-8:]}")
        started = any("start to first frame" in line for _, line in run.lines)
        if not started and life > 2:
            raise Failure(f"kill {k}: no first frame after {life:.2f} s: {run.lines[-8:]}")
        errors = [line for _, line in run.lines if line.startswith("[error]")]
        if errors:
            raise Failure(f"kill {k}: the run logged errors: {errors[:3]}")
        after = read_prefs(data)
        if before and not after:
            raise Failure(f"kill {k}: prefs.json was lost")
        if after and after[0] not in records:
            stats["unseen_records"] += 1  # written after the last look: whole, but not seen
        if quarantined(data):
            raise Failure(f"kill {k}: files moved aside as corrupt: {quarantined(data)}")
        # Nothing delivers (no collector is configured), so rows only ever grow: every row seen
        # more than GRACE before the kill must still be there.
        old = [(top, count) for at, top, count in stamps if at <= killed_at - GRACE]
        if old:
            top, count = old[-1]
            now = outbox_query(data, "SELECT COUNT(*) FROM events WHERE id <= ?", (top,))[0][0]
            if now < count:
                raise Failure(f"kill {k}: {count - now} outbox rows stored before the kill are gone")
            seen_rows = max(seen_rows, count)
        stats["kills"] += 1
        stats["killed_before_start"] += not started
        progress(stats)
    stats["events_checked"] = seen_rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kills", type=int, default=1000)
    ap.add_argument("--max-life", type=float, default=1.5, help="kill at a moment uniform in [0, S] seconds after the start")
    ap.add_argument("--mode", choices=("auto", "driver", "bot"), default="auto")
    ap.add_argument("--seed", type=int, default=17)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    a = ap.parse_args()
    mode = a.mode
    if mode == "auto":
        mode = "bot" if bot_available(os.path.join(a.build, "craftstrike")) else "driver"
    rng = random.Random(a.seed)
    stats = dict(kills=0, killed_before_start=0, saves=0, in_flight_kept=0, unseen_records=0, events_checked=0,
                 longest_uncommitted_ms=0)
    began = time.monotonic()
    data = tempfile.mkdtemp(prefix="cs-crash-")
    # Events wait in the outbox (no collector is configured); room for every one of the campaign.
    with open(os.path.join(data, "services.json"), "w") as f:
        json.dump({"delivery": {"maxStoredEvents": 10000000}}, f)
    try:
        (bot_campaign if mode == "bot" else driver_campaign)(a, data, rng, stats)
    except Failure as f:
        print(f"crash harness ({mode}): FAILED after {stats['kills']} kills: {f}\n  data folder kept: {data}")
        return 1
    subprocess.run(["rm", "-rf", data])
    print(f"crash harness ({mode}): {stats['kills']} kills in {time.monotonic() - began:.0f} s, all clean; "
          + ", ".join(f"{k.replace('_', ' ')} {v}" for k, v in stats.items()
                      if k != "kills" and (mode == "driver" or k != "longest_uncommitted_ms")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
