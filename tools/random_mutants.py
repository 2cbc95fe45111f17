#!/usr/bin/env python3
"""Mutation pass over the random generator's call sites.

For every draw from g_Random in the gameplay folders it makes one mutant at
a time and runs the folder's test program against it:

  const  the draw is removed: its value becomes a constant and the
         generator is not advanced;
  swap   two draws that follow each other in a sequence (same call, a few
         lines apart, no branch between them) exchange their values: the
         first site draws twice and keeps the second value, the second
         site takes the first value.

Draws reached through a one-line helper of the same file (a function whose
body only returns a draw, such as `float R() { return g_Random.NextFloat01(); }`)
are mutated at each call of the helper.

The mutants are built in worker worktrees of this repository, one worker
per worktree (at most 3), each rebuilding only the one test program with -j2.
Make a worker once:

  git worktree add --detach <dir> <branch>
  cmake -S <dir> -B <dir>/build -DCMAKE_BUILD_TYPE=Release
  cmake --build <dir>/build -j2 --target qz09_sampledata qz09ecl test_game test_player test_bullets test_stage test_enemy test_frontend

(the sample data and the enemy script tool are what the test programs read
and run besides themselves). Each worker checks out the commit under test
first (--commit, default this checkout's HEAD; uncommitted changes are not
seen). The mutants no test kills are printed at the end, with the figures;
the exit status is 1 when any survived.

Not run by CI. Example:

  python3 tools/random_mutants.py --worker /work/wt/x-mut1 --worker /work/wt/x-mut2
  python3 tools/random_mutants.py --list
  python3 tools/random_mutants.py --folders graphics --tests graphics=test_graphics --worker ...
"""
import argparse
import os
import queue
import re
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Folders that do not exist are passed over, so the list holds both the
# present names and the ones the code may move to.
DEFAULT_FOLDERS = "game,player,bullets,stage,enemy,frontend"

# Return type of each generator method (the constant of a removed draw).
METHOD_TYPES = {
    "NextU16": "uint16_t",
    "NextU32": "uint32_t",
    "NextFloat01": "float",
    "NextBelow": "uint16_t",
}
DIRECT = re.compile(r"\bg_Random\.(NextU16|NextU32|NextFloat01|NextBelow)\s*\(")
HELPER_DEF = re.compile(
    r"^\s*(?:static\s+|inline\s+)*([A-Za-z_][\w:]*)\s+([A-Za-z_]\w*)\s*\(([^)]*)\)\s*\{\s*return\b(.*)\}\s*$")
HOLD = "qz_mutant_hold"


class Site:
    def __init__(self, path, line, col, start, end, text, rtype):
        self.path = path      # relative to the repository root
        self.line = line      # 1-based
        self.col = col
        self.start = start    # offsets into the file's text
        self.end = end
        self.text = text
        self.rtype = rtype

    def where(self):
        return "%s:%d" % (self.path, self.line)


def closing_paren(text, open_at):
    depth = 0
    for i in range(open_at, len(text)):
        c = text[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def line_starts(text):
    starts = [0]
    for i, c in enumerate(text):
        if c == "\n":
            starts.append(i + 1)
    return starts


def in_comment(text, pos):
    ls = text.rfind("\n", 0, pos) + 1
    return "//" in text[ls:pos]


def find_sites(path, text):
    """The draws of one source file, in file order."""
    starts = line_starts(text)

    def line_of(pos):
        lo, hi = 0, len(starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if starts[mid] <= pos:
                lo = mid
            else:
                hi = mid - 1
        return lo + 1

    helpers = {}   # name -> return type
    helper_lines = set()
    for n, raw in enumerate(text.split("\n"), 1):
        m = HELPER_DEF.match(raw)
        if m and DIRECT.search(m.group(4)):
            helpers[m.group(2)] = m.group(1)
            helper_lines.add(n)

    sites = []
    patterns = [(DIRECT, None)]
    if helpers:
        patterns.append((re.compile(r"(?<![\w.>])(" + "|".join(map(re.escape, helpers)) + r")\s*\("), helpers))
    for pat, helper_types in patterns:
        for m in pat.finditer(text):
            ln = line_of(m.start())
            if ln in helper_lines or in_comment(text, m.start()):
                continue
            close = closing_paren(text, m.end() - 1)
            if close < 0:
                continue
            if helper_types is None:
                rtype = METHOD_TYPES[m.group(1)]
            else:
                # A call, not a declaration: the name follows an operator,
                # a bracket, '=' or 'return'.
                before = text[starts[ln - 1]:m.start()].rstrip()
                if re.search(r"[\w>]$", before) and not before.endswith("return"):
                    continue
                rtype = helper_types[m.group(1)]
            sites.append(Site(path, ln, m.start() - starts[ln - 1] + 1, m.start(), close + 1,
                              text[m.start():close + 1], rtype))
    sites.sort(key=lambda s: s.start)
    return sites


def sequence_pairs(text, sites):
    """Neighbouring draws of the same call with no branch between them."""
    pairs = []
    lines = text.split("\n")
    for a, b in zip(sites, sites[1:]):
        if a.text != b.text or not (1 <= b.line - a.line <= 3):
            continue
        between = lines[a.line:b.line - 1]
        own = [lines[a.line - 1], lines[b.line - 1]]
        if any(re.search(r"\b(case|default|else|break|return)\b|\}", l) for l in between):
            continue
        if any(re.match(r"\s*(case|default)\b", l) for l in own):
            continue
        pairs.append((a, b))
    return pairs


def constant_of(rtype):
    value = "0.5" if rtype in ("float", "double") else "1"
    return "(static_cast<%s>(%s))" % (rtype, value)


class Mutant:
    def __init__(self, kind, sites, folder):
        self.kind = kind
        self.sites = sites
        self.folder = folder
        self.result = None
        self.detail = ""

    def name(self):
        if self.kind == "const":
            s = self.sites[0]
            return "const %s:%d:%d %s -> %s" % (s.path, s.line, s.col, s.text, constant_of(s.rtype))
        a, b = self.sites
        return "swap  %s:%d:%d <-> %d:%d %s" % (a.path, a.line, a.col, b.line, b.col, a.text)

    def apply(self, text):
        if self.kind == "const":
            s = self.sites[0]
            return text[:s.start] + constant_of(s.rtype) + text[s.end:]
        a, b = self.sites
        first = "(%s = %s, %s)" % (HOLD, a.text, a.text)
        second = "(static_cast<%s>(%s))" % (b.rtype, HOLD)
        text = text[:a.start] + first + text[a.end:b.start] + second + text[b.end:]
        return "static double %s;\n" % HOLD + text


def collect(folders):
    mutants = []
    for folder in folders:
        base = os.path.join(ROOT, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for f in sorted(files):
                if not f.endswith((".cpp", ".h")):
                    continue
                full = os.path.join(dirpath, f)
                rel = os.path.relpath(full, ROOT)
                with open(full, encoding="utf-8") as fh:
                    text = fh.read()
                sites = find_sites(rel, text)
                for s in sites:
                    mutants.append(Mutant("const", [s], folder))
                for a, b in sequence_pairs(text, sites):
                    mutants.append(Mutant("swap", [a, b], folder))
    return mutants


def run(cmd, cwd, env=None, timeout=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode("utf-8", "replace") if e.stdout else ""
        return None, out


def test_env():
    env = dict(os.environ)
    env.update(SDL_AUDIODRIVER="dummy", QZ09_NO_MESSAGE_BOX="1", QZ09_IGNORE_FOCUS="1")
    return env


def programs_for(folder, args):
    for mapping in args.tests:
        k, _, v = mapping.partition("=")
        if k == folder:
            return v.split(",")
    return ["test_" + folder]


def build_and_test(worker, programs, args):
    build = os.path.join(worker, "build")
    rc, out = run(["cmake", "--build", build, "-j%d" % args.jobs, "--target"] + programs, worker)
    if rc != 0:
        return "unbuilt", out[-2000:]
    for prog in programs:
        exe = os.path.join(build, "tests", prog)
        cmd = [exe, "--gtest_filter=" + args.filter, "--gtest_fail_fast", "--gtest_brief=1"]
        rc, out = run(cmd, os.path.join(build, "tests"), test_env(), args.timeout)
        if rc is None:
            return "killed", "%s: timed out" % prog
        if rc != 0:
            failed = [l for l in out.splitlines() if "[  FAILED  ]" in l]
            return "killed", "%s: %s" % (prog, failed[0] if failed else "exit %d" % rc)
    return "survived", ""


def worker_loop(worker, jobs, args, lock, done, total):
    originals = {}
    while True:
        try:
            m = jobs.get_nowait()
        except queue.Empty:
            break
        path = m.sites[0].path
        full = os.path.join(worker, path)
        if path not in originals:
            with open(full, encoding="utf-8") as fh:
                originals[path] = fh.read()
        original = originals[path]
        for s in m.sites:
            if original[s.start:s.end] != s.text:
                raise SystemExit("%s: the worker's copy differs from this checkout" % s.where())
        try:
            with open(full, "w", encoding="utf-8") as fh:
                fh.write(m.apply(original))
            m.result, m.detail = build_and_test(worker, programs_for(m.folder, args), args)
        finally:
            with open(full, "w", encoding="utf-8") as fh:
                fh.write(original)
        with lock:
            done[0] += 1
            print("[%d/%d] %-8s %s %s" % (done[0], total, m.result, m.name(), m.detail), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--folders", default=DEFAULT_FOLDERS,
                    help="comma-separated gameplay folders to scan (default %(default)s)")
    ap.add_argument("--worker", action="append", default=[],
                    help="a worker worktree with a configured build/ (at most 3)")
    ap.add_argument("--commit", default=None, help="commit the workers test (default HEAD here)")
    ap.add_argument("--tests", action="append", default=[],
                    help="folder=test_a,test_b: the programs run for a folder's mutants")
    ap.add_argument("--filter", default="-Gl*:System*", help="gtest filter (default %(default)s)")
    ap.add_argument("--only", default=None, help="only mutants whose name contains this text")
    ap.add_argument("--jobs", type=int, default=2, help="build jobs per worker (default 2)")
    ap.add_argument("--timeout", type=int, default=900, help="seconds per test program run")
    ap.add_argument("--list", action="store_true", help="list the mutants and stop")
    args = ap.parse_args()

    mutants = collect([f.strip() for f in args.folders.split(",") if f.strip()])
    if args.only:
        mutants = [m for m in mutants if args.only in m.name()]
    if args.list or not args.worker:
        for m in mutants:
            print(m.name())
        print("%d mutants (%d const, %d swap)" % (len(mutants), sum(m.kind == "const" for m in mutants),
                                                    sum(m.kind == "swap" for m in mutants)))
        return 0
    if len(args.worker) > 3:
        raise SystemExit("at most 3 workers (the machine is shared)")

    commit = args.commit or run(["git", "rev-parse", "HEAD"], ROOT)[1].strip()
    workers = [os.path.abspath(w) for w in args.worker]
    for w in workers:
        rc, out = run(["git", "checkout", "-q", "--detach", commit], w)
        if rc != 0:
            raise SystemExit("%s: cannot check out %s: %s" % (w, commit, out))
    # The unmutated programs must pass first.
    programs = sorted({p for m in mutants for p in programs_for(m.folder, args)})
    for prog in programs:
        result, detail = build_and_test(workers[0], [prog], args)
        if result != "survived":
            raise SystemExit("the unmutated %s does not pass: %s %s" % (prog, result, detail))
    print("unmutated programs pass: %s" % " ".join(programs), flush=True)

    # Mutants of one file stay with one worker where possible (fewer rebuilds).
    mutants.sort(key=lambda m: (m.sites[0].path, m.sites[0].start, m.kind))
    jobs = queue.Queue()
    for m in mutants:
        jobs.put(m)
    lock = threading.Lock()
    done = [0]
    start = time.time()
    threads = [threading.Thread(target=worker_loop, args=(w, jobs, args, lock, done, len(mutants)))
               for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    killed = [m for m in mutants if m.result == "killed"]
    survived = [m for m in mutants if m.result == "survived"]
    unbuilt = [m for m in mutants if m.result == "unbuilt"]
    print()
    print("commit %s, folders %s, %.0f s" % (commit[:12], args.folders, time.time() - start))
    print("mutants made %d (const %d, swap %d): killed %d, survived %d, did not build %d" % (
        len(mutants), sum(m.kind == "const" for m in mutants), sum(m.kind == "swap" for m in mutants),
        len(killed), len(survived), len(unbuilt)))
    for m in survived:
        print("SURVIVED " + m.name())
    for m in unbuilt:
        print("UNBUILT  " + m.name())
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
