#!/usr/bin/env python3
"""The validator's memory follows the largest scene, not the sum of them: a template of 200,000
children placed in four levels costs about what it costs in one. And where memory runs out, the
validator says which file it could not hold and exits 1, never a signal.
usage: validator_memory.py VALIDATOR ASSETS"""
import json, os, resource, shutil, subprocess, sys, tempfile

validator, assets = sys.argv[1], sys.argv[2]
failed = False
# Under ASan the allocator aborts instead of failing an allocation, and it holds freed memory in a
# quarantine (256 MB) whose size says nothing about what the validator keeps: without it, the
# sanitized build's resident memory follows the program's own as the plain build's does.
with open(validator, "rb") as f:
    sanitized = b"__asan_init" in f.read()
env = dict(os.environ)
if sanitized:
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "quarantine_size_mb=0"]))


def fail(message):
    global failed
    print(message)
    failed = True


def run(root, limit=None):
    """Exit status, output and peak resident memory (KiB) of one validator run."""
    def limited():
        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    p = subprocess.Popen([validator, root], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=limited, env=env)
    out = p.stdout.read().decode(errors="replace")
    _, status, usage = os.wait4(p.pid, 0)
    p.stdout.close()
    return os.waitstatus_to_exitcode(status), out, usage.ru_maxrss


def copy_with_huge(levels):
    root = tempfile.mkdtemp(prefix="cs-validator-memory-")
    shutil.copytree(assets, root, dirs_exist_ok=True)
    with open(os.path.join(root, "templates/Huge.json"), "w") as f:
        json.dump({"objects": [{"name": "Huge", "children": [{"name": "C%d" % i} for i in range(200000)]}]}, f)
    for n in range(1, levels + 1):
        path = os.path.join(root, "scenes/Level%d.scene.json" % n)
        with open(path) as f:
            scene = json.load(f)
        scene["objects"].append({"template": "templates/Huge"})
        with open(path, "w") as f:
            json.dump(scene, f)
    return root


def problems(out):
    """The problems a run reports, without the summary line (whose folder differs)."""
    return sorted(line for line in out.splitlines() if line and not line.startswith("validate-content:"))


one, four = copy_with_huge(1), copy_with_huge(4)
try:
    _, plain, _ = run(assets)
    s1, out1, rss1 = run(one)
    s4, out4, rss4 = run(four)
    # The huge template is valid content: the copies report what the real assets report, no more.
    if problems(out1) != problems(plain) or problems(out4) != problems(plain):
        fail("the huge template is valid content, yet:\n" + out1[-2000:] + out4[-2000:])
    if rss4 > rss1 * 1.5:
        fail("four levels with the template took %d KiB, one took %d KiB" % (rss4, rss1))
    # The limit case is for the plain build (see above).
    if not sanitized:
        # The least address space in which the real assets check clean, found by trying; the
        # huge template needs far more than that.
        limit = 64 << 20
        while limit < (2 << 30) and problems(run(assets, limit=limit)[1]) != problems(plain):
            limit += 16 << 20
        status, out, _ = run(four, limit=limit + (16 << 20))
        if status != 1:
            fail("under a memory limit the validator exited %d (expected 1):\n%s" % (status, out[-2000:]))
        elif "needs more memory than this machine gives" not in out:
            fail("under a memory limit the validator did not say what it could not hold:\n" + out[-2000:])
finally:
    shutil.rmtree(one, ignore_errors=True)
    shutil.rmtree(four, ignore_errors=True)
sys.exit(1 if failed else 0)
