"""The report of bench/compare: doc/benchmarks.md from the measured records, and the data and settings
of its chart (compressed/original ratio against speed, one panel per large input and direction)."""

import math

from compare_inputs import BIG_SIZE, MIB
from compare_peers import PEER_LABELS, SUMMARY_PEERS, VREL_LABELS, VREL_VARIANTS


def fmt_by_size(x, steps, smallest):
    """x with the format of the first (floor, format) step it reaches, else `smallest`; "-" for None."""
    if x is None:
        return "-"
    for floor, fmt in steps:
        if x >= floor:
            return fmt % x
    return smallest % x


def fmt_speed(x):
    return fmt_by_size(x, ((100, "%.0f"), (10, "%.1f"), (1, "%.2f")), "%.3f")


def fmt_ratio(x):
    return fmt_by_size(x, ((10, "%.1f"), (0.1, "%.2f"), (0.001, "%.3f")), "%.1e")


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


def times(a, b):
    return a / b if a and b else None


def summary_line(inp, r):
    """One input's line of the summary: vrel's figures, then vrel beside each summary peer."""
    vc, v1, v9 = r.get("vrel -c"), r.get("vrel -c, 1 thread"), r.get("vrel -9")
    parts = []
    for lab, rec, key in (("-c", vc, "c"), ("-c 1 thread", v1, "c"), ("-9", v9, "c"), ("-d", vc, "d"),
                          ("-d 1 thread", v1, "d")):
        if rec is None:
            continue
        s = speed(rec, key)
        kib = rec.get(key, {}).get("kib")
        if s is None:
            parts.append("%s failed (%s)" % (lab, rec.get(key, {}).get("failed") or "no result"))
        else:
            parts.append("%s %s MB/s, %s MiB" % (lab, fmt_speed(s), fmt_mib(kib)))
    ratio = "ratio %s" % fmt_ratio(vc["size"] / inp["size"]) if vc and vc.get("size") else ""
    if v9 and v9.get("size"):
        ratio += " (-9: %s)" % fmt_ratio(v9["size"] / inp["size"])
    vs = []
    for name in SUMMARY_PEERS:
        pr = r.get(name)
        if pr is None:
            continue
        size = times(vc.get("size") if vc else None, pr.get("size"))
        vs.append("%s: compress ×%s (1 thread ×%s), decompress ×%s, size ×%s" % (
            name, fmt_ratio(times(speed(vc, "c"), speed(pr, "c"))), fmt_ratio(times(speed(v1, "c"), speed(pr, "c"))),
            fmt_ratio(times(speed(vc, "d"), speed(pr, "d"))), fmt_ratio(size)))
    return "- **%s**: %s; %s. Against %s." % (inp["name"], "; ".join(parts), ratio, "; ".join(vs))


def problems_of(results, inputs):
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
    return problems


def result_table(a, inp, r):
    a("### %s (%s bytes: %s)" % (inp["name"], "{:,}".format(inp["size"]), inp["desc"]))
    a("")
    a("| program | ratio | compress MB/s | decompress MB/s | compress MiB | decompress MiB | CPU ÷ wall | runs |")
    a("|---|---:|---:|---:|---:|---:|---:|---:|")

    def runs_of(x):
        return "%d%s" % (len(x.get("samples", [])), "*" if x.get("warm_only") else "")

    def cw(x):
        v = (x or {}).get("cpu_per_wall")
        return "-" if v is None else "%.2f" % v

    for label in [l for l in VREL_LABELS if l in r] + PEER_LABELS:
        rec = r.get(label)
        if rec is None:
            continue
        c, d = rec.get("c", {}), rec.get("d")
        ratio = fmt_ratio(rec["size"] / inp["size"]) if rec.get("size") else "-"
        cs = fmt_speed(speed(rec, "c")) if not c.get("failed") else "failed: " + c["failed"]
        if d is None:
            ds = "(round trip %s)" % ("ok" if rec.get("verified") else "FAILED" if rec.get("size") else "-")
            dm = "-"
            runs = runs_of(c)
            cpuw = cw(c)
        else:
            ds = fmt_speed(speed(rec, "d")) if not d.get("failed") else "failed: " + d["failed"]
            if rec.get("verified") is False:
                ds += " (restored file DIFFERS)"
            dm = fmt_mib(d.get("kib"))
            runs = "%s / %s" % (runs_of(c), runs_of(d))
            cpuw = "%s / %s" % (cw(c), cw(d))
        a("| %s | %s | %s | %s | %s | %s | %s | %s |" % (label, ratio, cs, ds, fmt_mib(c.get("kib")), dm, cpuw, runs))
    a("")


def ratio_tables(a, results, inputs):
    a("## vrel speed divided by each peer's speed")
    a("")
    a("Same run, same input; above 1 means vrel is faster. The last row is the geometric mean over the inputs.")
    a("")
    shown = [(label + " compression ÷ peer compression", label, "c") for label in VREL_LABELS]
    shown += [(label.replace("-c", "-d", 1) + " decompression ÷ peer decompression", label, "d")
              for label, _, _, timed in VREL_VARIANTS if timed]
    for title, vlabel, key in shown:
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
                x = times(v, speed(r.get(p), key))
                cols[p].append(x)
                row.append(fmt_ratio(x))
            a("| %s | %s |" % (inp["name"], " | ".join(row)))
        a("| **geometric mean** | %s |" % " | ".join("**%s**" % fmt_ratio(geomean(cols[p])) for p in PEER_LABELS))
        a("")


def render(results, inputs, info, opts):
    L = []
    a = L.append
    a("# Benchmarks: vrel side by side with common compressors")
    a("")
    a("Generated by `bench/compare%s` on %s from commit %s, on a machine with %d logical CPUs (%d usable by the "
      "run); do not edit by hand. To measure again, from the project's root: `scripts/build && bench/compare` "
      "(about 15 to 20 minutes; `bench/compare --quick` takes one or two)."
      % (" --quick" if opts["quick"] else "", info["date"], info["commit"], info["cores"], info["cpus_allowed"]))
    a("")
    big = [i for i in inputs if i["size"] >= BIG_SIZE]
    if opts["vrel"]:
        a("## Summary")
        a("")
        a("vrel -c and -d use every core the run may use (%d here); the \"1 thread\" figures are the same "
          "commands with VREL_THREADS=1. gzip, libdeflate-gzip and zstd -3 run on one thread, pigz -6 and "
          "zstd -3 -T0 on every core." % info["cpus_allowed"])
        a("")
        # The large inputs first, then the other generated ones (the {a, b} class, the concatenated corpus).
        others = [i for i in inputs if i["desc"] != "corpus file" and i["size"] < BIG_SIZE]
        for inp in big + others:
            a(summary_line(inp, results[inp["name"]]))
        a("")
        a("×N is vrel's figure divided by the peer's: speed ×0.5 means vrel takes twice as long; size ×1.2 means "
          "vrel's file is 20% larger.")
        a("")
        if opts["chart"]:
            a("![compressed/original ratio against speed](%s)" % opts["chart"])
            a("")
    else:
        a("**vrel was not measured**: %s. Its rows are left out; run `scripts/build` and then `bench/compare` "
          "again." % opts["vrel_note"])
        a("")

    problems = problems_of(results, inputs)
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
      "in the vrel -c rows. Runs: timed runs, compression / decompression (the fastest is reported: on a shared "
      "machine interference only adds time); `1*` marks a command slower than the time budget, whose one warm-up "
      "run (under /usr/bin/time) is the figure. On the 100 KB files process start-up is a large part of every "
      "figure. CPU ÷ wall is the CPU time (user + system) of the fastest run divided by its wall time, "
      "compression / decompression: about 1 for a single thread, more when a program keeps several cores busy "
      "(`-` for runs under 50 ms).")
    a("")
    for inp in inputs:
        result_table(a, inp, results[inp["name"]])

    if opts["vrel"]:
        ratio_tables(a, results, inputs)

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
    a("- Threads: gzip, libdeflate-gzip, igzip (-T 1), zstd (-T1) and xz (-T1) run single-threaded; pigz and "
      "zstd -T0 use every core; vrel runs with its default thread count (every usable CPU) and, in the "
      "\"1 thread\" rows, with VREL_THREADS=1. The CPU ÷ wall column shows how many cores a command kept busy. "
      "Files are read from and written to %s." % opts["work_fs"])
    a("- Procedure: per input, every command once under `/usr/bin/time -f %%M` (warm-up, peak memory, round-trip "
      "check), then up to %d timed rounds (%d for inputs under %d MiB) in which each command runs once, the "
      "programs in a rotating order; a command gets fewer runs when its warm-up time × runs exceeds %d s (twice "
      "that for vrel). Time is wall time from fork to exit, measured by the harness (no shell in between)."
      % (opts["reps_big"], opts["reps_small"], BIG_SIZE // MIB, opts["budget"]))
    a("- Full run: %.0f s." % opts["elapsed"])
    a("")
    return "\n".join(L)


def chart_data(results, inputs, path):
    """Writes the chart's data and settings. For each chosen input and each direction, two data blocks
    (vrel's programs, then the peers), each row a quoted label, MB/s and compressed/original ratio.
    Returns the names of the chosen inputs."""
    chosen = [i for i in inputs if i["size"] >= BIG_SIZE] or [i for i in inputs if i["desc"] != "corpus file"]
    names = [i["name"] for i in chosen]
    with open(path + ".dat", "w") as f:
        for inp in chosen:
            r = results[inp["name"]]
            for key in ("c", "d"):
                for labels in (VREL_LABELS, PEER_LABELS):
                    f.write("# %s %s\n" % (inp["name"], key))
                    rows = 0
                    for label in labels:
                        rec = r.get(label)
                        s = speed(rec, key)
                        if s is None or not rec.get("size"):
                            continue
                        shown = label.replace("-c", "-d", 1) if key == "d" and label.startswith("vrel") else label
                        f.write('"%s" %.4f %.6g\n' % (shown, s, rec["size"] / inp["size"]))
                        rows += 1
                    if rows == 0:  # gnuplot needs at least one row per block
                        f.write('"" NaN NaN\n')
                    f.write("\n\n")
    with open(path + ".gp", "w") as f:
        f.write("datafile = '%s.dat'\nnames = '%s'\n" % (path, " ".join(names)))
    return names
