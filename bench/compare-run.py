#!/usr/bin/env python3
"""The runner of bench/compare: measures vrel and the peers (compare_peers.py) on the inputs
(compare_inputs.py) and hands the records to the report writer (compare_report.py).

For every input and every program it measures, alternating the programs so that machine drift spreads
evenly over all of them:
  - wall time of each command (fork to exit, outputs written), turned into MB/s of uncompressed data
    (1 MB = 10^6 bytes) for compression and decompression, and the command's CPU time beside it;
  - compressed size / original size;
  - peak memory (max RSS in KiB as printed by `/usr/bin/time -f %M`).

Procedure per input:
  round 0  every command once under /usr/bin/time: warms the caches, gives the peak memory and a first
           time, and checks that each program's decompressed output is byte-identical to the input
           (vrel -9's container is checked with vrel -d, not timed);
  rounds   1..N: each command once per round, in an order rotated every round, with no wrapper process.
           A command whose round-0 time shows that N runs would exceed the time budget gets fewer runs;
           one slower than the whole budget keeps its round-0 time as its only sample.
The reported time is the fastest of the samples; the median is kept in the raw results.

vrel writes its token file, container and report next to its input and derives every name from it, so
it always runs on a file called `data` in a folder of its own; outputs are deleted between runs (outside
the timed span). Peers write their output to a file through standard output.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
import platform

from compare_inputs import BIG_SIZE, make_inputs
from compare_peers import PEER_LABELS, VERSION_COMMANDS, VREL_LABELS, peer, vrel_variant
from compare_report import chart_data, render

MB = 1e6  # speeds are in MB/s of uncompressed data, 10^6 bytes per second


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def run(argv, stdout_path, stderr_path, timeout, mem_path=None, env=None):
    """Runs argv (with environment env, or this process's) with stdout to stdout_path (or discarded) and
    returns (wall seconds, exit code, peak KiB, CPU seconds). With mem_path the command runs under
    /usr/bin/time -f %M, which writes the peak RSS there (its CPU time then includes the wrapper's)."""
    if mem_path is not None:
        argv = ["/usr/bin/time", "-f", "%M", "-o", mem_path] + argv
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    err = open(stderr_path, "wb")
    try:
        t0 = time.perf_counter_ns()
        p = subprocess.Popen(argv, stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env)
        # A blocking wait4 returns the moment the child exits (Popen.wait with a timeout polls with
        # growing sleeps, which would round every time up); a timer thread enforces the timeout.
        timer = threading.Timer(timeout, p.kill)
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        t1 = time.perf_counter_ns()
        timer.cancel()
        p.returncode = os.waitstatus_to_exitcode(status)
        rc = p.returncode
        if rc == -signal.SIGKILL and t1 - t0 >= timeout * 1e9:
            return None, "timeout", None, None
    finally:
        if out is not subprocess.DEVNULL:
            out.close()
        err.close()
    kib = None
    if mem_path is not None:
        try:
            with open(mem_path) as f:
                lines = [ln.strip() for ln in f if ln.strip()]
            kib = int(lines[-1])
        except (OSError, ValueError, IndexError):
            kib = None
    return (t1 - t0) / 1e9, rc, kib, usage.ru_utime + usage.ru_stime


def remove(*paths):
    for p in paths:
        try:
            os.remove(p)
        except FileNotFoundError:
            pass


def same_file(a, b):
    if not os.path.exists(b) or os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(1 << 22)
            y = fb.read(1 << 22)
            if x != y:
                return False
            if not x:
                return True


class Task:
    """One timed command on one input: a program's compression or decompression."""

    def __init__(self, program, direction, argv, stdout_path, outputs, work, env=None):
        self.program = program
        self.direction = direction  # "c" or "d"
        self.argv = argv
        self.env = env
        self.stdout_path = stdout_path
        self.outputs = outputs  # files the command creates, removed before every run
        self.stderr_path = os.path.join(work, "stderr.txt")
        self.mem_path = os.path.join(work, "mem.txt")
        self.samples = []
        self.cpu = []  # CPU seconds of each bare timed run, beside its wall time
        self.first = None
        self.kib = None
        self.failed = None
        self.reps = 0
        self.warm_only = False  # slower than the budget: the round-0 run is the only sample

    def prepare(self):
        remove(*self.outputs)

    def execute(self, timeout, memory=False):
        self.prepare()
        secs, rc, kib, cpu = run(self.argv, self.stdout_path, self.stderr_path, timeout,
                                 self.mem_path if memory else None, self.env)
        if rc == "timeout":
            self.failed = "timeout after %d s" % timeout
            return None
        if rc != 0:
            try:
                with open(self.stderr_path, errors="replace") as f:
                    msg = " ".join(f.read().split())[-160:]
            except OSError:
                msg = ""
            self.failed = "exit %s%s" % (rc, (": " + msg) if msg else "")
            return None
        if memory:
            self.kib = kib
        else:
            self.cpu.append(cpu)
        return secs

    def seconds(self):
        # The fastest run: on a shared machine interference only ever adds time, so the minimum is the
        # steadiest estimate of the program's own cost (the median is kept in the raw results too).
        return min(self.samples) if self.samples else None


def program_tasks(label, inp, work, vrel):
    """Returns (compress task, decompress task, compressed file path, restored file path)."""
    d = os.path.join(work, label.replace(" ", "_"))
    os.makedirs(d, exist_ok=True)
    if label.startswith("vrel"):
        data = os.path.join(d, "data")
        if os.path.exists(data):
            os.remove(data)
        if same_fs(inp["path"], d):
            os.link(inp["path"], data)
        else:
            shutil.copyfile(inp["path"], data)
        opt, env, _ = vrel_variant(label)
        c = Task(label, "c", [vrel, opt, data], None, [data + ".lz77", data + ".vrelz", data + ".json"], d, env)
        dd = os.path.join(d, "dec")
        os.makedirs(dd, exist_ok=True)
        z = os.path.join(dd, "data.vrelz")
        dec = Task(label, "d", [vrel, "-d", z], None, [z + ".lz77", z + ".json", z + ".bin"], d, env)
        return c, dec, data + ".vrelz", z, z + ".bin"
    tool, cflags, dflags, _ = peer(label)
    z = os.path.join(d, "data.z")
    keep = os.path.join(d, "kept.z")
    restored = os.path.join(d, "restored")
    c = Task(label, "c", [tool] + cflags + ["-c", inp["path"]], z, [z], d)
    dec = Task(label, "d", [tool] + dflags + ["-c", keep], restored, [restored], d)
    return c, dec, z, keep, restored


def same_fs(a, b):
    return os.stat(a).st_dev == os.stat(b).st_dev


def measure_input(inp, work, vrel, reps, budget, timeout):
    """Measures every program on one input; returns {label: record}."""
    labels = (VREL_LABELS if vrel else []) + PEER_LABELS
    progs = {}
    for label in labels:
        c, dec, produced, kept, restored = program_tasks(label, inp, work, vrel)
        progs[label] = {"c": c, "d": dec, "produced": produced, "kept": kept, "restored": restored,
                        "size": None, "verified": None}

    # Round 0: memory, first time, output size, round trip.
    for label in labels:
        p = progs[label]
        c, dec = p["c"], p["d"]
        t = c.execute(timeout, memory=True)
        if t is None:
            dec.failed = "no compressed file"
            log("  %-20s compress FAILED: %s" % (label, c.failed))
            continue
        c.first = t
        p["size"] = os.path.getsize(p["produced"])
        os.replace(p["produced"], p["kept"])
        remove(*c.outputs)
        if label.startswith("vrel") and not vrel_variant(label)[2]:
            # Its container is checked, not timed: vrel -d is timed on vrel -c's container.
            secs = dec.execute(timeout, memory=False)
            p["verified"] = secs is not None and same_file(inp["path"], p["restored"])
            if not p["verified"] and not dec.failed:
                dec.failed = "restored file differs from the input"
            p["check"] = dec.failed
            remove(*dec.outputs)
            p["d"] = None
            log("  %-20s c %8.3f s  %9d KiB  ratio %.4f  round trip %s" %
                (label, t, c.kib or 0, p["size"] / max(1, inp["size"]), "ok" if p["verified"] else dec.failed))
            continue
        td = dec.execute(timeout, memory=True)
        if td is None:
            log("  %-20s decompress FAILED: %s" % (label, dec.failed))
            continue
        dec.first = td
        # A restored file that differs is reported next to its (still measured) speed.
        p["verified"] = same_file(inp["path"], p["restored"])
        remove(*dec.outputs)
        log("  %-20s c %8.3f s  d %8.3f s  %9d / %9d KiB  ratio %.4f  round trip %s" %
            (label, t, td, c.kib or 0, dec.kib or 0, p["size"] / max(1, inp["size"]),
             "ok" if p["verified"] else "DIFFERS"))

    # Number of timed rounds per task, from its round-0 time and the budget.
    tasks = []
    for label in labels:
        for key in ("c", "d"):
            t = progs[label][key]
            if t is None or t.failed or t.first is None:
                continue
            # vrel is what is being measured: it gets twice the budget of a peer.
            allowed = budget * (2 if label.startswith("vrel") else 1)
            if t.first * reps <= allowed:
                t.reps = reps
            else:
                t.reps = int(allowed // t.first)
            if t.reps == 0:
                t.samples = [t.first]
                t.warm_only = True
            tasks.append(t)

    # Rounds 1..N, rotating the order each round so that no program always follows the same one.
    rounds = max((t.reps for t in tasks), default=0)
    for r in range(rounds):
        order = tasks[r % len(tasks):] + tasks[:r % len(tasks)] if tasks else []
        for t in order:
            if len(t.samples) >= t.reps or t.failed:
                continue
            secs = t.execute(timeout)
            if secs is not None:
                t.samples.append(secs)
        remove(*[x for t in tasks for x in t.outputs])

    records = {}
    for label in labels:
        p = progs[label]
        rec = {"size": p["size"], "verified": p["verified"], "check": p.get("check")}
        for key in ("c", "d"):
            t = p[key]
            if t is None:
                continue
            s = t.seconds()
            rec[key] = {
                "seconds": s,
                "median_seconds": statistics.median(t.samples) if t.samples else None,
                "samples": t.samples,
                "mbps": (inp["size"] / MB / s) if s else None,
                "kib": t.kib,
                "failed": t.failed,
                "warm_only": t.warm_only,
                # Cores kept busy: CPU time / wall time of the fastest bare run (above 1: several threads).
                "cpu_per_wall": (t.cpu[t.samples.index(s)] / s) if s and t.cpu and len(t.cpu) == len(t.samples)
                and s >= 0.05 else None,
            }
        records[label] = rec
    shutil.rmtree(work, ignore_errors=True)
    return records


# ----------------------------------------------------------------------------------------------------
# Machine and tools


def sh(cmd):
    try:
        return subprocess.run(cmd, shell=True, capture_output=True, text=True, timeout=20).stdout.strip()
    except Exception:  # a missing tool only leaves its line empty
        return ""


def machine_info(root, vrel):
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem_kib = 0
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    mem_kib = int(line.split()[1])
    except OSError:
        pass
    debian = sh("cat /etc/debian_version")
    commit = sh("git -C '%s' rev-parse --short HEAD" % root)
    dirty = sh("git -C '%s' status --porcelain --untracked-files=no -- src" % root)
    versions = {
        "vrel": ("%s, built %s; source tree at commit %s%s when measured" % (
            vrel, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(os.path.getmtime(vrel))), commit,
            " with uncommitted changes in src/" if dirty else "")) if vrel else "not available",
    }
    versions.update({tool: sh(cmd) for tool, cmd in VERSION_COMMANDS.items()})
    return {
        "cpu": cpu or platform.processor(),
        "cores": os.cpu_count(),
        "cpus_allowed": len(os.sched_getaffinity(0)),
        "memory_gib": mem_kib / (1 << 20),
        "kernel": platform.release(),
        "os": ("Debian " + debian) if debian else platform.platform(),
        "commit": commit + (" (with uncommitted changes in src/)" if dirty else ""),
        "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
        "loadavg": sh("cut -d' ' -f1-3 /proc/loadavg"),
        "versions": versions,
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--vrel", default="")
    ap.add_argument("--vrel-note", default="")
    ap.add_argument("--work", required=True)
    ap.add_argument("--md", required=True)
    ap.add_argument("--chart-data", required=True)
    ap.add_argument("--chart-name", default="")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--reps-big", type=int, default=3)
    ap.add_argument("--reps-small", type=int, default=5)
    ap.add_argument("--budget", type=float, default=15.0)
    ap.add_argument("--timeout", type=float, default=900.0)
    ap.add_argument("--results-json", default="")
    args = ap.parse_args()

    start = time.time()
    info = machine_info(args.root, args.vrel)
    inputs = make_inputs(os.path.join(args.work, "inputs"), args.corpus, args.quick)
    if args.quick:
        args.reps_big = args.reps_small = 1
    results = {}
    for inp in inputs:
        reps = args.reps_big if inp["size"] >= BIG_SIZE else args.reps_small
        log("%s (%d bytes), %d rounds" % (inp["name"], inp["size"], reps))
        results[inp["name"]] = measure_input(inp, os.path.join(args.work, "run"), args.vrel or None, reps,
                                             args.budget, args.timeout)
    info["loadavg_end"] = sh("cut -d' ' -f1-3 /proc/loadavg")
    fs = sh("df -T '%s' | awk 'NR==2 {print $2}'" % args.work)
    names = chart_data(results, inputs, args.chart_data)
    opts = {
        "vrel": bool(args.vrel), "vrel_note": args.vrel_note, "quick": args.quick,
        "corpus_display": os.path.relpath(args.corpus, args.root), "work_fs": "the %s file system of %s" % (fs, os.path.dirname(args.work)) if fs else args.work,
        "reps_big": args.reps_big, "reps_small": args.reps_small, "budget": args.budget,
        "elapsed": time.time() - start, "chart": args.chart_name,
    }
    md = render(results, inputs, info, opts)
    with open(args.md, "w") as f:
        f.write(md + "\n")
    if args.results_json:
        with open(args.results_json, "w") as f:
            json.dump({"inputs": inputs, "results": results, "machine": info}, f, indent=1)
    print(md)
    print("chart inputs: " + " ".join(names), file=sys.stderr)


if __name__ == "__main__":
    main()
