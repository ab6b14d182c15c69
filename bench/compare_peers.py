"""The programs bench/compare measures: vrel's variants and the peers, with how to run each and how each
reports its version. The single place to add or drop a program."""

import os

# vrel variants: label, option, extra environment, whether -d is timed on this variant's container.
# "all cores" leaves the thread count to vrel (every CPU the process may run on); "1 thread" pins it.
VREL_VARIANTS = [
    ("vrel -c", "-c", {}, True),
    ("vrel -c, 1 thread", "-c", {"VREL_THREADS": "1"}, True),
    ("vrel -9", "-9", {}, False),
]
VREL_LABELS = [v[0] for v in VREL_VARIANTS]

# Peers: label, tool, compression flags, decompression flags, threads ("1" or "all").
PEERS = [
    ("gzip -6", "gzip", ["-6"], ["-d"], "1"),
    ("gzip -9", "gzip", ["-9"], ["-d"], "1"),
    ("pigz -6", "pigz", ["-6"], ["-d"], "all"),
    ("libdeflate-gzip -6", "libdeflate-gzip", ["-6"], ["-d"], "1"),
    ("libdeflate-gzip -12", "libdeflate-gzip", ["-12"], ["-d"], "1"),
    ("zstd -3", "zstd", ["-3", "-T1", "-q"], ["-d", "-q"], "1"),
    ("zstd -3 -T0", "zstd", ["-3", "-T0", "-q"], ["-d", "-q"], "all"),
    ("zstd -19", "zstd", ["-19", "-T1", "-q"], ["-d", "-q"], "1"),
    ("igzip -3", "igzip", ["-3", "-T", "1"], ["-d"], "1"),
    ("xz -6", "xz", ["-6", "-T1"], ["-d", "-T1"], "1"),
]
PEER_LABELS = [p[0] for p in PEERS]

# The peers vrel is set beside in the summary: one-thread peers for both vrel rows, many-thread peers too.
SUMMARY_PEERS = ["gzip -6", "libdeflate-gzip -6", "zstd -3", "pigz -6", "zstd -3 -T0"]

# Shell commands that print one line naming each tool's version.
VERSION_COMMANDS = {
    "gzip": "gzip --version | head -1",
    "pigz": "pigz --version 2>&1 | head -1",
    "libdeflate-gzip": "libdeflate-gzip -V | head -1 | sed 's/.*program /libdeflate /'",
    "zstd": "zstd --version | head -1 | tr -d '*' | sed 's/, by .*//'",
    "igzip": "igzip --version 2>&1 | head -1",
    "xz": "xz --version | head -1",
    "gnuplot": "gnuplot --version",
    "GNU time": "dpkg-query -W -f='${Version}' time",
    "g++": "g++ --version | head -1",
}


def peer(label):
    """(tool, compression flags, decompression flags, threads) of a peer."""
    return next((p[1], p[2], p[3], p[4]) for p in PEERS if p[0] == label)


def vrel_variant(label):
    """(option, environment for the run, -d timed) of a vrel variant."""
    return next((v[1], dict(os.environ, **v[2]), v[3]) for v in VREL_VARIANTS if v[0] == label)
