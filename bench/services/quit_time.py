#!/usr/bin/env python3
"""How long the game takes to quit while a transfer is stalled.

Starts a collector on 127.0.0.1 that takes every request and never answers, runs the services
driver (build/tests/services_driver: the analytics facade as the game starts it) with a request
timeout of 60 s and the default quit window of 0.5 s, waits until a batch is in flight, asks it to
quit (its standard input closes, as the engine's shutdown) and measures until it has exited.

    bench/services/quit_time.py [--runs 10] [--driver build/tests/services_driver]

Prints each run and the worst; exits 1 when a quit took longer than the window plus 0.1 s.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


def stalling_collector():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    arrived = threading.Event()
    held = []

    def serve():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            held.append(conn)  # kept open, never answered
            try:
                conn.recv(65536)
            except OSError:
                pass
            arrived.set()

    threading.Thread(target=serve, daemon=True).start()
    return server, arrived, held


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--driver", default=os.path.join(root, "build", "tests", "services_driver"))
    args = parser.parse_args()
    if not os.access(args.driver, os.X_OK):
        print(f"quit_time: no driver at {args.driver} (scripts/build \"\" services_driver)", file=sys.stderr)
        return 2
    window = 0.5
    times = []
    for run in range(args.runs):
        server, arrived, held = stalling_collector()
        url = f"http://127.0.0.1:{server.getsockname()[1]}"
        data = tempfile.mkdtemp(prefix="cs-quit-time-")
        try:
            settings = os.path.join(data, "settings.json")
            with open(settings, "w") as f:
                json.dump({"amplitude": {"apiKey": "quit-time-amp-key", "url": url + "/amp"},
                           "gameAnalytics": {"gameKey": "quittimegamekey", "secretKey": "quit-time-secret",
                                             "url": url + "/ga"},
                           "remoteConfig": {"url": url + "/rc"},
                           "delivery": {"timeoutSeconds": 60, "quitFlushSeconds": window}}, f)
            child = subprocess.Popen([args.driver, data, settings, "track", "20"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
            child.stdout.readline()  # "stored"
            if not arrived.wait(10):
                print("quit_time: no request reached the collector", file=sys.stderr)
                child.kill()
                return 2
            time.sleep(0.2)  # every sender in its transfer
            start = time.monotonic()
            child.stdin.close()
            child.wait()
            took = time.monotonic() - start
            times.append(took)
            print(f"run {run + 1}: quit in {took:.3f} s (exit {child.returncode})")
        finally:
            server.close()
            for c in held:
                c.close()
            shutil.rmtree(data, ignore_errors=True)
    worst = max(times)
    print(f"worst of {len(times)}: {worst:.3f} s, mean {sum(times) / len(times):.3f} s (quit window {window} s)")
    return 0 if worst <= window + 0.1 else 1


if __name__ == "__main__":
    sys.exit(main())
