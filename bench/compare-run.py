#!/usr/bin/env python3
"""Side-by-side measurement of vrel and common compressors (driven by bench/compare).

For every input and every program it measures, in one process and alternating the programs so that
machine drift spreads evenly over all of them:
  - wall time of each command (fork to exit, outputs written), turned into MB/s of uncompressed data
    (1 MB = 10^6 bytes) for compression and decompression;
  - compressed size / original size;
  - peak memory (max RSS in KiB as printed by `/usr/bin/time -f %M`).

Procedure per input:
  round 0  every command once under /usr/bin/time: warms the caches, gives the peak memory and a first
           time, and checks that each program's decompressed output is byte-identical to the input
           (vrel -9's container is checked with vrel -d too);
  rounds   1..N: each command once per round, programs in a fixed rotation, bare (no wrapper process).
           A command whose round-0 time shows that N runs would exceed the time budget gets fewer runs;
           one slower than the whole budget keeps its round-0 time as its only sample.
The reported time is the fastest of the samples.

vrel writes its token file, container and report next to its input and derives every name from it, so
it always runs on a file called `data` in a folder of its own; outputs are deleted between runs (outside
the timed span). Peers write their output to a file through standard output.

Standard library only.
"""

import argparse
import glob
import hashlib
import json
import math
import os
import platform
import random
import shutil
import statistics
import subprocess
import signal
import sys
import threading
import time

MIB = 1 << 20
BIG_SIZE = 64 * MIB  # the large inputs: generated corpus, zeros, random bytes, libraries
AB_SIZE = 2 * MIB
MB = 1e6  # speeds are in MB/s of uncompressed data, 10^6 bytes per second
SEED = 20261224

# Peers: label, tool, compression flags, decompression flags. Single-threaded everywhere.
PEERS = [
    ("gzip -6", "gzip", ["-6"], ["-d"]),
    ("gzip -9", "gzip", ["-9"], ["-d"]),
    ("libdeflate-gzip -6", "libdeflate-gzip", ["-6"], ["-d"]),
    ("libdeflate-gzip -12", "libdeflate-gzip", ["-12"], ["-d"]),
    ("zstd -3", "zstd", ["-3", "-T1", "-q"], ["-d", "-q"]),
    ("zstd -19", "zstd", ["-19", "-T1", "-q"], ["-d", "-q"]),
    ("igzip -3", "igzip", ["-3", "-T", "1"], ["-d"]),
    ("xz -6", "xz", ["-6", "-T1"], ["-d", "-T1"]),
]
PEER_LABELS = [p[0] for p in PEERS]
VREL_LABELS = ["vrel -c", "vrel -9"]


def log(msg):
    print(msg, file=sys.stderr, flush=True)


# ----------------------------------------------------------------------------------------------------
# Inputs


def corpus_files(corpus):
    """Regular files of the corpus in byte order of their names, without its README."""
    if not corpus or not os.path.isdir(corpus):
        return []
    names = sorted(n for n in os.listdir(corpus) if not n.lower().startswith("readme"))
    return [os.path.join(corpus, n) for n in names if os.path.isfile(os.path.join(corpus, n))]


def generated_corpus(cat, size):
    """The concatenated corpus repeated up to `size` bytes. Copy i starts at a rotating offset
    (i * 104729 mod length) and has 16 bytes changed at positions from a seeded generator, so no two
    copies are identical while long-range matches stay plentiful."""
    rng = random.Random(SEED)
    out = bytearray()
    n = len(cat)
    i = 0
    while len(out) < size:
        r = (i * 104729) % n
        copy = bytearray(cat[r:] + cat[:r])
        for _ in range(16):
            p = rng.randrange(n)
            copy[p] = (copy[p] + 1 + i) & 0xFF
        out += copy
        i += 1
    return bytes(out[:size])


def system_libraries(size):
    """Shared libraries of /usr/lib/x86_64-linux-gnu (*.so*, regular files only so that symlinked
    versions are not repeated), in byte order of their names, concatenated and cut to `size`."""
    out = bytearray()
    names = sorted(glob.glob("/usr/lib/x86_64-linux-gnu/*.so*"))
    used = []
    for name in names:
        if len(out) >= size:
            break
        if os.path.islink(name) or not os.path.isfile(name):
            continue
        try:
            with open(name, "rb") as f:
                out += f.read(size - len(out))
            used.append(os.path.basename(name))
        except OSError:
            continue
    return bytes(out[:size]), used


def make_inputs(dirname, corpus, quick):
    """Writes the inputs; returns a list of (name, path, description)."""
    os.makedirs(dirname, exist_ok=True)
    inputs = []

    def put(name, data, desc):
        path = os.path.join(dirname, name)
        with open(path, "wb") as f:
            f.write(data)
        inputs.append({"name": name, "path": path, "desc": desc, "size": len(data),
                       "sha256": hashlib.sha256(data).hexdigest()[:16]})

    files = corpus_files(corpus)
    cat = b""
    for p in files:
        with open(p, "rb") as f:
            data = f.read()
        cat += data
        put(os.path.basename(p), data, "corpus file")
    if files:
        put("corpus.cat", cat, "the %d corpus files concatenated" % len(files))
    rng = random.Random(SEED + 1)
    ab = rng.randbytes(AB_SIZE).translate(bytes((0x61 + (b & 1)) for b in range(256)))
    put("ab-2M", ab, "2 MiB of random bytes over {a, b}")
    if quick:
        return inputs
    if cat:
        put("corpus-64M", generated_corpus(cat, BIG_SIZE),
            "corpus.cat repeated to 64 MiB, each copy rotated and with 16 bytes changed")
    put("zeros-64M", bytes(BIG_SIZE), "64 MiB of zero bytes")
    put("random-64M", random.Random(SEED + 2).randbytes(BIG_SIZE), "64 MiB of random bytes")
    libs, used = system_libraries(BIG_SIZE)
    put("libs-64M", libs, "%d system libraries (/usr/lib/x86_64-linux-gnu/*.so*, %s to %s) concatenated, cut to "
        "%d MiB" % (len(used), used[0] if used else "-", used[-1] if used else "-", len(libs) // MIB))
    return inputs


# ----------------------------------------------------------------------------------------------------
# Running commands


class Result:
    def __init__(self):
        self.ok = True
        self.note = ""


def run(argv, stdout_path, stderr_path, timeout, mem_path=None):
    """Runs argv with stdout to stdout_path (or discarded) and returns (seconds, exit code, peak KiB).
    With mem_path the command runs under /usr/bin/time -f %M, which writes the peak RSS there."""
    if mem_path is not None:
        argv = ["/usr/bin/time", "-f", "%M", "-o", mem_path] + argv
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    err = open(stderr_path, "wb")
    try:
        t0 = time.perf_counter_ns()
        p = subprocess.Popen(argv, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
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
            return None, "timeout", None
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
    # CPU time (user + system) of the command; with the /usr/bin/time wrapper it is not used.
    run.last_cpu = usage.ru_utime + usage.ru_stime
    return (t1 - t0) / 1e9, rc, kib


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

    def __init__(self, program, direction, argv, stdout_path, outputs, work):
        self.program = program
        self.direction = direction  # "c" or "d"
        self.argv = argv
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
        secs, rc, kib = run(self.argv, self.stdout_path, self.stderr_path, timeout,
                            self.mem_path if memory else None)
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
        opt = "-9" if label == "vrel -9" else "-c"
        c = Task(label, "c", [vrel, opt, data], None, [data + ".lz77", data + ".vrelz", data + ".json"], d)
        dd = os.path.join(d, "dec")
        os.makedirs(dd, exist_ok=True)
        z = os.path.join(dd, "data.vrelz")
        dec = Task(label, "d", [vrel, "-d", z], None, [z + ".lz77", z + ".json", z + ".bin"], d)
        return c, dec, data + ".vrelz", z, z + ".bin"
    tool, cflags, dflags = next((p[1], p[2], p[3]) for p in PEERS if p[0] == label)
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
        if label == "vrel -9":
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
                t.cpu.append(run.last_cpu)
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
        "gzip": sh("gzip --version | head -1"),
        "libdeflate-gzip": sh("libdeflate-gzip -V | head -1 | sed 's/.*program /libdeflate /'"),
        "zstd": sh("zstd --version | head -1 | tr -d '*' | sed 's/, by .*//'").strip(),
        "igzip": sh("igzip --version 2>&1 | head -1"),
        "xz": sh("xz --version | head -1"),
        "gnuplot": sh("gnuplot --version"),
        "GNU time": sh("dpkg-query -W -f='${Version}' time"),
        "g++": sh("g++ --version | head -1"),
    }
    return {
        "cpu": cpu or platform.processor(),
        "cores": os.cpu_count(),
        "cpus_allowed": len(os.sched_getaffinity(0)),
        "memory_gib": mem_kib / (1 << 20),
        "kernel": platform.release(),
        "os": ("Debian " + debian) if debian else platform.platform(),
        "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
        "loadavg": sh("cut -d' ' -f1-3 /proc/loadavg"),
        "versions": versions,
    }


# ----------------------------------------------------------------------------------------------------
# Report


def fmt_speed(x):
    if x is None:
        return "-"
    if x >= 100:
        return "%.0f" % x
    if x >= 10:
        return "%.1f" % x
    if x >= 1:
        return "%.2f" % x
    return "%.3f" % x


def fmt_ratio(x):
    if x is None:
        return "-"
    if x >= 10:
        return "%.1f" % x
    if x >= 0.1:
        return "%.2f" % x
    if x >= 0.001:
        return "%.3f" % x
    return "%.1e" % x


def fmt_mib(kib):
    return "-" if kib is None else "%.1f" % (kib / 1024)


def speed(rec, key):
    d = rec.get(key) if rec else None
    if not d or d.get("failed") or not d.get("mbps"):
        return None
    return d["mbps"]


def geomean(xs):
    xs = [x for x in xs if x]
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else None


def render(results, inputs, info, opts):
    L = []
    a = L.append
    a("# Benchmarks: vrel side by side with common compressors")
    a("")
    a("Generated by `bench/compare%s` on %s; do not edit by hand. To measure again, from the project's root: "
      "`scripts/build && bench/compare` (about 10 to 15 minutes; `bench/compare --quick` takes one)."
      % (" --quick" if opts["quick"] else "", info["date"]))
    a("")
    big = [i for i in inputs if i["size"] >= BIG_SIZE]
    if opts["vrel"]:
        a("## Summary")
        a("")
        # The large inputs first, then the other generated ones (the {a, b} class, the concatenated corpus).
        others = [i for i in inputs if i["desc"] != "corpus file" and i["size"] < BIG_SIZE]
        for inp in big + others:
            r = results[inp["name"]]
            vc, v9 = r.get("vrel -c"), r.get("vrel -9")
            parts = []
            for lab, rec, key in (("-c", vc, "c"), ("-9", v9, "c"), ("-d", vc, "d")):
                s = speed(rec, key)
                kib = rec.get(key, {}).get("kib") if rec else None
                if s is None:
                    fail = rec.get(key, {}).get("failed") if rec else "no result"
                    parts.append("%s failed (%s)" % (lab, fail))
                else:
                    parts.append("%s %s MB/s, %s MiB" % (lab, fmt_speed(s), fmt_mib(kib)))
            ratio = "ratio %s" % fmt_ratio(vc["size"] / inp["size"]) if vc and vc.get("size") else ""
            if v9 and v9.get("size"):
                ratio += " (-9: %s)" % fmt_ratio(v9["size"] / inp["size"])
            vs = []
            for peer in ("gzip -6", "libdeflate-gzip -6"):
                pr = r.get(peer)
                c = (speed(vc, "c") / speed(pr, "c")) if speed(vc, "c") and speed(pr, "c") else None
                d = (speed(vc, "d") / speed(pr, "d")) if speed(vc, "d") and speed(pr, "d") else None
                vs.append("%s: compress ×%s, decompress ×%s, size ×%s" % (
                    peer, fmt_ratio(c), fmt_ratio(d),
                    fmt_ratio(vc["size"] / pr["size"]) if vc and vc.get("size") and pr and pr.get("size") else "-"))
            a("- **%s**: %s; %s. Against %s." % (inp["name"], "; ".join(parts), ratio, "; ".join(vs)))
        a("")
        a("×N is vrel's figure divided by the peer's: speed ×0.5 means vrel takes twice as long; size ×1.2 means "
          "vrel's file is 20% larger.")
        a("")
    else:
        a("**vrel was not measured**: %s. Its rows are left out; run `scripts/build` and then `bench/compare` again." % opts["vrel_note"])
        a("")

    problems = []
    for inp in inputs:
        for label, rec in results[inp["name"]].items():
            for key, what in (("c", "compression"), ("d", "decompression")):
                d = rec.get(key)
                if d and d.get("failed"):
                    problems.append("%s on %s: %s %s" % (label, inp["name"], what, d["failed"]))
            if rec.get("check"):
                problems.append("%s on %s: round trip through vrel -d: %s" % (label, inp["name"], rec["check"]))
            elif rec.get("verified") is False and not (rec.get("d") or {}).get("failed"):
                problems.append("%s on %s: restored file differs from the input" % (label, inp["name"]))
    if problems:
        a("## Failed runs and round trips")
        a("")
        a("Each program's output is decompressed once per input and compared with the input byte for byte "
          "(vrel -9's container with vrel -d). These did not pass:")
        a("")
        for p in problems:
            a("- " + p)
        a("")

    a("## Results")
    a("")
    a("MB/s is uncompressed data per second of wall time (1 MB = 10^6 bytes), both ways; ratio is compressed size / "
      "original size; memory is the peak resident set (max RSS, MiB) of the compressing and decompressing process. "
      "vrel -c and -9 are timed over the whole run (token file, container and JSON report written); vrel -d "
      "restores the container of vrel -c (token file, report and restored file written). The vrel -d columns sit "
      "in the vrel -c row. Runs: timed runs, compression / decompression (the fastest is reported: on a shared machine interference only adds time); `1*` marks a "
      "command slower than the time budget, whose one warm-up run (under /usr/bin/time) is the figure. "
      "On the 100 KB files process start-up is a large part of every figure. CPU ÷ wall is the CPU time "
      "(user + system) of the fastest run divided by its wall time, compression / decompression: about 1 for a "
      "single thread, more when a program keeps several cores busy (`-` for runs under 50 ms).")
    a("")
    for inp in inputs:
        r = results[inp["name"]]
        a("### %s (%s bytes: %s)" % (inp["name"], "{:,}".format(inp["size"]), inp["desc"]))
        a("")
        a("| program | ratio | compress MB/s | decompress MB/s | compress MiB | decompress MiB | CPU ÷ wall | runs |")
        a("|---|---:|---:|---:|---:|---:|---:|---:|")
        for label in [l for l in VREL_LABELS if l in r] + PEER_LABELS:
            rec = r.get(label)
            if rec is None:
                continue
            c, d = rec.get("c", {}), rec.get("d")
            ratio = fmt_ratio(rec["size"] / inp["size"]) if rec.get("size") else "-"
            cs = fmt_speed(speed(rec, "c")) if not c.get("failed") else "failed: " + c["failed"]
            def runs_of(x):
                return "%d%s" % (len(x.get("samples", [])), "*" if x.get("warm_only") else "")
            if d is None:
                ds = "(round trip %s)" % ("ok" if rec.get("verified") else "FAILED" if rec.get("size") else "-")
                dm = "-"
                runs = runs_of(c)
            else:
                ds = fmt_speed(speed(rec, "d")) if not d.get("failed") else "failed: " + d["failed"]
                if rec.get("verified") is False:
                    ds += " (restored file DIFFERS)"
                dm = fmt_mib(d.get("kib"))
                runs = "%s / %s" % (runs_of(c), runs_of(d))
            def cw(x):
                v = (x or {}).get("cpu_per_wall")
                return "-" if v is None else "%.2f" % v
            cpuw = cw(c) if d is None else "%s / %s" % (cw(c), cw(d))
            a("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                label, ratio, cs, ds, fmt_mib(c.get("kib")), dm, cpuw, runs))
        a("")

    if opts["vrel"]:
        a("## vrel speed divided by each peer's speed")
        a("")
        a("Same run, same input; above 1 means vrel is faster. The last row is the geometric mean over the inputs.")
        a("")
        for title, vlabel, key in (("vrel -c compression ÷ peer compression", "vrel -c", "c"),
                                   ("vrel -9 compression ÷ peer compression", "vrel -9", "c"),
                                   ("vrel -d decompression ÷ peer decompression", "vrel -c", "d")):
            a("### %s" % title)
            a("")
            a("| input | " + " | ".join(PEER_LABELS) + " |")
            a("|---|" + "---:|" * len(PEER_LABELS))
            cols = {p: [] for p in PEER_LABELS}
            for inp in inputs:
                r = results[inp["name"]]
                v = speed(r.get(vlabel), key)
                row = []
                for p in PEER_LABELS:
                    ps = speed(r.get(p), key)
                    x = v / ps if v and ps else None
                    cols[p].append(x)
                    row.append(fmt_ratio(x))
                a("| %s | %s |" % (inp["name"], " | ".join(row)))
            a("| **geometric mean** | %s |" % " | ".join("**%s**" % fmt_ratio(geomean(cols[p])) for p in PEER_LABELS))
            a("")

    a("## Inputs")
    a("")
    a("| input | bytes | what | sha256 (first 16 hex digits) |")
    a("|---|---:|---|---|")
    for inp in inputs:
        a("| %s | %s | %s | %s |" % (inp["name"], "{:,}".format(inp["size"]), inp["desc"], inp["sha256"]))
    a("")
    a("The corpus is `%s` (its README left out). Generated inputs are deterministic (seeded generator); the "
      "library input depends on the packages installed on the machine." % opts["corpus_display"])
    a("")
    a("## Machine and tools")
    a("")
    a("- CPU: %s; %d logical CPUs (%d usable by this run)" % (info["cpu"], info["cores"], info["cpus_allowed"]))
    a("- Memory: %.1f GiB" % info["memory_gib"])
    a("- Kernel: %s (%s)" % (info["kernel"], info["os"]))
    a("- Date: %s; load average at start %s, at end %s" % (info["date"], info["loadavg"], info["loadavg_end"]))
    a("- Tools: " + "; ".join("%s: %s" % (k, v) for k, v in info["versions"].items() if v))
    a("- The peers run single-threaded (zstd -T1, xz -T1, igzip -T 1; the gzips have one thread); vrel runs as "
      "built, and the CPU ÷ wall column shows whether a command kept more than one core busy. "
      "Files are read from and written to %s." % opts["work_fs"])
    a("- Procedure: per input, every command once under `/usr/bin/time -f %%M` (warm-up, peak memory, round-trip "
      "check), then up to %d timed rounds (%d for inputs under %d MiB) in which each command runs once, the "
      "programs in a rotating order; a command gets fewer runs when its warm-up time × runs exceeds %d s (twice that for vrel). "
      "Time is wall time from fork to exit, measured by the harness (no shell in between)."
      % (opts["reps_big"], opts["reps_small"], BIG_SIZE // MIB, opts["budget"]))
    a("- Full run: %.0f s." % opts["elapsed"])
    a("")
    if opts["chart"]:
        a("![compression and decompression speed](%s)" % opts["chart"])
        a("")
    return "\n".join(L)


def chart_data(results, inputs, path):
    """Writes the chart's data: one row per program, columns = input names, compress and decompress."""
    chosen = [i for i in inputs if i["size"] >= BIG_SIZE] or [i for i in inputs if i["desc"] != "corpus file"]
    names = [i["name"] for i in chosen]
    rows = []
    some = next(iter(results.values()))
    labels = [l for l in ("vrel -c", "vrel -9") if l in some] + PEER_LABELS
    for label in labels:
        cs = []
        ds = []
        for n in names:
            rec = results[n].get(label)
            cs.append(speed(rec, "c"))
            ds.append(speed(rec, "d") if label != "vrel -9" else None)
        dlabel = "vrel -d" if label == "vrel -c" else label
        rows.append((label, dlabel, cs, ds))
    for suffix, pick in (("c", lambda r: (r[0], r[2])), ("d", lambda r: (r[1], r[3]))):
        with open(path + "." + suffix, "w") as f:
            f.write("# program " + " ".join(names) + "\n")
            for row in rows:
                label, vals = pick(row)
                if suffix == "d" and label == "vrel -9":
                    continue
                f.write('"%s" %s\n' % (label, " ".join("%.4f" % x if x else "NaN" for x in vals)))
    # The chart's settings: input names for the key, and a lower bound a power of ten below the slowest bar.
    values = [x for row in rows for x in row[2] + row[3] if x]
    ymin = 10 ** math.floor(math.log10(min(values))) if values else 0.1
    with open(path + ".gp", "w") as f:
        nv = sum(1 for r in rows if r[0].startswith("vrel"))
        f.write("cfile = '%s.c'\ndfile = '%s.d'\nnames = '%s'\nymin = %g\nnvc = %d\nnvd = %d\n"
                % (path, path, " ".join(names), ymin, nv, min(nv, 1)))
    return names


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
