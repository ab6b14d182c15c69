"""The inputs bench/compare measures: every file of the sample corpus, their concatenation, 2 MiB over
{a, b}, and (unless quick) 64 MiB each of a varied copy of the corpus, zeros, random bytes and system
libraries. Every generated input is deterministic (seeded generator); the library input depends on the
packages installed on the machine."""

import glob
import hashlib
import os
import random

MIB = 1 << 20
BIG_SIZE = 64 * MIB  # the large inputs: generated corpus, zeros, random bytes, libraries
AB_SIZE = 2 * MIB
SEED = 20261224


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
