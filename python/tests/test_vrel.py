"""The Python module against the vrel command: the same files, message and
class of failure for each mode on a few inputs; refused arguments; calls on
several threads at once."""

import os
import random
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

import vrel

VREL = os.environ.get("VREL_BINARY", "vrel")

# Mode: (command flags, input option, outputs it writes (file suffix per output)).
MODES = {
    "compress": ([], "-c", {"tokens": ".lz77", "container": ".vrelz", "report": ".json"}),
    "best": ([], "-9", {"tokens": ".lz77", "container": ".vrelz", "report": ".json"}),
    "lz77_compress": (["-z"], "-c", {"tokens": ".lz77"}),
    "encode": (["-f"], "-c", {"container": ".vrelz", "report": ".json"}),
    "decompress": ([], "-d", {"tokens": ".lz77", "report": ".json", "data": ".bin"}),
    "decode": (["-f"], "-d", {"tokens": ".lz77", "report": ".json"}),
    "lz77_decompress": (["-z"], "-d", {"data": ".bin"}),
}
OUTPUTS = ("container", "tokens", "report", "data")


def text_like(size, seed):
    rng = random.Random(seed)
    words = [b"block ", b"code ", b"table ", b"the ", b"of ", b"window ", b"\n", b"match "]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
    return bytes(out[:size])


def command(tmp_path, mode, data, split=None):
    """What the command writes for the mode: {output: bytes or str}, or
    ("error", status, first line of standard error)."""
    flags, option, files = MODES[mode]
    folder = tmp_path / mode
    folder.mkdir(exist_ok=True)
    (folder / "in").write_bytes(data)
    args = [VREL, *flags]
    if split:
        (folder / "split.json").write_text(str(list(split)))
        args += ["-s", "split.json"]
    run = subprocess.run([*args, option, "in"], cwd=folder, capture_output=True)
    if run.returncode != 0:
        return ("error", run.returncode, run.stderr.decode().split("\n")[0])
    written = {}
    for output, suffix in files.items():
        content = (folder / ("in" + suffix)).read_bytes()
        written[output] = content.decode() if output == "report" else content
    return written


def call(mode, data, split=None):
    """The same record through the module, and the failure's class (or None)."""
    try:
        if mode in ("compress", "best", "encode"):
            function = vrel.encode if mode == "encode" else vrel.compress
            r = function(data, most_effort=(mode == "best"), split=split)
        else:
            r = getattr(vrel, mode)(data)
    except vrel.Error as error:
        return ("error", error.code, str(error)), error.error_class
    return {k: getattr(r, k) for k in OUTPUTS if getattr(r, k) is not None}, None


TEXT = text_like(60000, 1)
NOISE = random.Random(2).randbytes(4000)
# Text, random bytes, numbers: most effort splits it differently.
MIXED = (text_like(30000, 3) + random.Random(4).randbytes(20000)
         + b",".join(b"%d" % random.Random(5).randrange(10**6) for _ in range(5000)))


def made(tmp_path, mode, data):
    return command(tmp_path, mode, data)


CASES = [
    # (label, mode, input maker, split, expected failure class or None)
    ("small -c", "compress", lambda t: b"abcabcabc", None, None),
    ("empty -c", "compress", lambda t: b"", None, None),
    ("text -c", "compress", lambda t: TEXT, None, None),
    ("noise -9", "best", lambda t: NOISE, None, None),
    ("text -9", "best", lambda t: TEXT, None, None),
    ("mixed -9", "best", lambda t: MIXED, None, None),
    ("mixed -9 -d", "decompress", lambda t: made(t, "best", MIXED)["container"], None, None),
    ("text -c -s", "compress", lambda t: TEXT, [8192, 4096, 65536], None),
    ("text -z -c", "lz77_compress", lambda t: TEXT, None, None),
    ("tokens -f -c", "encode", lambda t: made(t, "lz77_compress", TEXT)["tokens"], None, None),
    ("text -d", "decompress", lambda t: made(t, "compress", TEXT)["container"], None, None),
    ("text -f -d", "decode", lambda t: made(t, "compress", TEXT)["container"], None, None),
    ("tokens -z -d", "lz77_decompress", lambda t: made(t, "lz77_compress", TEXT)["tokens"],
     None, None),
    ("split length refused", "compress", lambda t: TEXT, [100], "format limit"),
    ("magic damaged -d", "decompress",
     lambda t: b"X" + made(t, "compress", TEXT)["container"][1:], None, "failed check"),
    ("payload damaged -d", "decompress",
     lambda t: (lambda c: c[:-2] + bytes([c[-2] ^ 4]) + c[-1:])(
         made(t, "compress", TEXT)["container"]), None, "failed check"),
    ("odd token stream -z -d", "lz77_decompress", lambda t: b"abc", None, "failed check"),
]


@pytest.mark.parametrize("label,mode,make,split,error_class", CASES, ids=[c[0] for c in CASES])
def test_as_the_command(tmp_path, label, mode, make, split, error_class):
    data = make(tmp_path)
    expected = command(tmp_path, mode, data, split)
    assert isinstance(expected, dict) == (error_class is None)
    assert call(mode, data, split) == (expected, error_class)


def test_most_effort_differs_on_mixed_input():
    assert vrel.compress(MIXED, most_effort=True).container != vrel.compress(MIXED).container


def test_results_and_inputs():
    r = vrel.compress(bytearray(b"abcabcabc"))
    assert isinstance(r.container, bytes) and isinstance(r.tokens, bytes)
    assert isinstance(r.report, str) and r.data is None
    assert r.console.startswith("c-token: 3, m-token: 1, ")
    back = vrel.decompress(memoryview(r.container))
    assert back.data == b"abcabcabc" and back.container is None
    assert back.report == r.report
    assert vrel.__version__.count(".") == 2


@pytest.mark.parametrize(
    "call,error",
    [
        (lambda: vrel.compress(b"abc", split=[-1]), vrel.Error),
        (lambda: vrel.compress(b"abc", split=[1 << 32]), vrel.Error),
        (lambda: vrel.compress("text, not bytes"), TypeError),
        (lambda: vrel.decompress(memoryview(b"abcdef")[::2]), BufferError),
        (lambda: vrel.compress(b"abc", split=["4096"]), TypeError),
    ],
)
def test_refused_arguments(call, error):
    with pytest.raises(error) as raised:
        call()
    if error is vrel.Error:
        assert raised.value.code == vrel.ERROR_ARGUMENT
        assert raised.value.error_class == "argument"
        assert str(raised.value).startswith("vrel: invalid argument: split length ")


def test_threads():
    inputs = [text_like(30000 + 1000 * i, i) for i in range(8)]
    alone = [vrel.compress(d, most_effort=(i % 2 == 0)).container for i, d in enumerate(inputs)]

    def roundtrip(i):
        packed = vrel.compress(inputs[i], most_effort=(i % 2 == 0)).container
        return packed, vrel.decompress(packed).data

    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(roundtrip, range(8)))
    assert [p for p, _ in results] == alone
    assert [d for _, d in results] == inputs
