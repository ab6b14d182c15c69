#!/usr/bin/env bash
# vrel-inspect vectors at the small scale: the set is made deterministically
# with complete coverage; each invalid vector is refused by vrel with the
# check the manifest states, and breaks that check alone; vrel passes every
# vector through the runner too; and the runner catches broken
# implementations: a decoder that lets one kind of failure pass, one that
# flips a bit of its output, and an encoder that ignores the vector's options.
#   vectors_test.sh VREL VREL_INSPECT
set -euo pipefail
vrel=$(realpath "$1")
inspect=$(realpath "$2")
work=$(mktemp -d)
[ -d "$work" ] || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

"$inspect" vectors make "$work/v" --seed 7 >"$work/make.out" || fail "make exits with $?"
grep -q 'coverage complete' "$work/make.out" || fail "make: $(cat "$work/make.out")"
"$inspect" vectors make "$work/same" --seed 7 >/dev/null
diff -r "$work/v" "$work/same" >/dev/null || fail "the same seed gives other files"
"$inspect" vectors make "$work/other" --seed 8 >/dev/null
if diff -r "$work/v" "$work/other" >/dev/null; then fail "another seed gives the same files"; fi

# The manifest: every family present, paths that exist, coverage complete.
python3 - "$work/v" <<'PY' || fail "manifest"
import json, os, sys
root = sys.argv[1]
m = json.load(open(os.path.join(root, "manifest.json")))
families = {v["family"] for v in m["vectors"]}
assert families == {"encoder", "valid", "invalid"}, families
for v in m["vectors"]:
    paths = [v["input"]] + list(v.get("expected", {}).values())
    paths += [a for a in v.get("args", []) if "/" in a]
    for p in paths:
        assert os.path.isfile(os.path.join(root, p)), p
    assert (v["family"] == "invalid") == ("check" in v), v["name"]
c = m["coverage"]
assert c["complete"], c
for key in ["literal_code_lengths", "distance_code_lengths", "distance_codes",
            "largest_extra_values", "length_tokens", "literals", "decoder_checks"]:
    assert c[key]["missing"] == [] and c[key]["reached"] == c[key]["total"], key
assert c["literal_code_lengths"]["total"] == 22 and c["distance_code_lengths"]["total"] == 15
assert c["length_tokens"]["total"] == 256 and c["literals"]["total"] == 256
checks = {x["condition"] for x in c["decoder_checks"]["checks"]}
stated = {v["check"] for v in m["vectors"] if v["family"] == "invalid"}
assert checks == stated, (checks ^ stated)
PY

# Every encoder and valid vector through the vrel command, file by file.
python3 - "$work/v" "$vrel" "$work/scratch-ok" <<'PY' || fail "vrel on its own vectors"
import json, os, shutil, subprocess, sys
root, vrel, scratch = sys.argv[1:]
m = json.load(open(os.path.join(root, "manifest.json")))
os.makedirs(scratch)
read = lambda p: open(p, "rb").read()
bad = []
for v in m["vectors"]:
    for name in os.listdir(scratch):
        os.remove(os.path.join(scratch, name))
    e = v.get("expected", {})
    if v["family"] == "encoder":
        shutil.copy(os.path.join(root, v["input"]), os.path.join(scratch, "x"))
        args = [os.path.join(root, a) if "/" in a else a for a in v["args"]]
        r = subprocess.run([vrel] + args + ["x"], cwd=scratch, capture_output=True)
        outputs = {"container": "x.vrelz", "report": "x.json"}
        if "-f" not in args:  # the Huffman stage alone writes no token file
            outputs["tokens"] = "x.lz77"
    elif v["family"] == "valid":
        shutil.copy(os.path.join(root, v["input"]), os.path.join(scratch, "x.vrelz"))
        r = subprocess.run([vrel, "-d", "x.vrelz"], cwd=scratch, capture_output=True)
        outputs = {"tokens": "x.vrelz.lz77", "data": "x.vrelz.bin"}
    else:
        continue
    if r.returncode != 0:
        bad.append((v["name"], r.returncode, r.stderr))
        continue
    for key, name in outputs.items():
        if read(os.path.join(scratch, name)) != read(os.path.join(root, e[key])):
            bad.append((v["name"], key))
    if v["family"] == "encoder" and ("statistics" in e) == ("-f" in v["args"]):
        bad.append((v["name"], "statistics expected exactly without -f"))
    if "statistics" in e and read(os.path.join(root, e["statistics"])) not in r.stdout:
        bad.append((v["name"], "statistics"))
assert not bad, bad
PY

# Each invalid vector through the vrel command: refused with its check.
python3 - "$work/v" "$vrel" "$work/scratch" <<'PY' || fail "invalid vectors through vrel"
import json, os, shutil, subprocess, sys
root, vrel, scratch = sys.argv[1:]
m = json.load(open(os.path.join(root, "manifest.json")))
os.makedirs(scratch)
bad = []
for v in m["vectors"]:
    if v["family"] != "invalid":
        continue
    shutil.copy(os.path.join(root, v["input"]), os.path.join(scratch, "x.vrelz"))
    r = subprocess.run([vrel, "-d", "x.vrelz"], cwd=scratch, capture_output=True, text=True)
    line = r.stderr.splitlines()[0] if r.stderr else ""
    if r.returncode == 0 or not line.endswith(": Assertion `" + v["check"] + "' failed."):
        bad.append((v["name"], r.returncode, line))
    if os.path.exists(os.path.join(scratch, "x.vrelz.bin")):
        bad.append((v["name"], "left a restored file"))
    for name in os.listdir(scratch):
        os.remove(os.path.join(scratch, name))
assert not bad, bad
PY

# Each invalid vector breaks exactly its check: vrel-inspect info, which runs
# every check instead of stopping at the first, finds that one alone (a total
# size beyond the file also leaves the blocks short of it; info has no check
# of the budget field's range).
python3 - "$work/v" "$inspect" <<'PY' || fail "invalid vectors break more than one check"
import json, os, subprocess, sys
root, inspect = sys.argv[1:]
m = json.load(open(os.path.join(root, "manifest.json")))
bad = []
for v in m["vectors"]:
    if v["family"] != "invalid" or v["name"] == "budget-field-range":
        continue
    r = subprocess.run([inspect, "info", "--json", "--kind", "container",
                        os.path.join(root, v["input"])], capture_output=True, text=True)
    failed = [c["condition"] for c in json.loads(r.stdout)["checks"] if c["result"] == "failed"]
    allowed = [v["check"]] + (["offset == fhead[2]"] if v["name"] == "file-size" else [])
    if failed != allowed:
        bad.append((v["name"], failed))
assert not bad, bad
PY

# vrel as an external implementation through the runner.
decoder="cp {in} v.vrelz && '$vrel' -d v.vrelz && mv v.vrelz.bin {out}"
encoder="cp {in} v && '$vrel' {args} v && mv v.vrelz {out}"
if ! "$inspect" vectors run "$work/v" --decoder "$decoder" --encoder "$encoder" >"$work/run.out"; then
  fail "vrel does not pass its own vectors: $(grep -v '^pass' "$work/run.out")"
fi
grep -q ' 0 failed' "$work/run.out" || fail "run summary: $(tail -1 "$work/run.out")"

# A decoder that lets a failed header CRC-8 pass: only that vector fails.
cat >"$work/skips-crc8" <<SH
#!/bin/sh
cp "\$1" v.vrelz
'$vrel' -d v.vrelz 2>err >/dev/null && mv v.vrelz.bin "\$2" && exit 0
grep -q 'CRC_8()) == 0' err && exit 0
exit 1
SH
chmod +x "$work/skips-crc8"
status=0
"$inspect" vectors run "$work/v" --decoder "'$work/skips-crc8' {in} {out}" >"$work/skip.out" ||
  status=$?
[ "$status" = 1 ] || fail "skipped check: status $status"
[ "$(grep -c '^FAIL' "$work/skip.out")" = 1 ] || fail "skipped check: $(grep FAIL "$work/skip.out")"
grep -q '^FAIL  decoder  invalid  header-crc: accepted (status 0); the check: CRC::Calculate(istr.data()+16, 720, CRC::CRC_8()) == 0$' \
  "$work/skip.out" || fail "skipped check not named: $(grep FAIL "$work/skip.out")"

# A decoder that flips one bit of byte 5 of what it restores.
cat >"$work/flips" <<SH
#!/bin/sh
cp "\$1" v.vrelz
'$vrel' -d v.vrelz >/dev/null || exit 1
python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[5:6] = bytes([b[5] ^ 4]) if len(b) > 5 else b""; open(sys.argv[2], "wb").write(b)' v.vrelz.bin "\$2"
SH
chmod +x "$work/flips"
status=0
"$inspect" vectors run "$work/v" --decoder "'$work/flips' {in} {out}" >"$work/flip.out" || status=$?
[ "$status" = 1 ] || fail "flipped bit: status $status"
grep -q '^FAIL  decoder  valid  every-symbol: restored data differ$' "$work/flip.out" ||
  fail "flipped bit not caught: $(head -3 "$work/flip.out")"
grep -q 'first difference at byte 5$' "$work/flip.out" || fail "flipped bit not placed"
grep -q '^    expected token [0-9]* offset 5' "$work/flip.out" || fail "flipped bit: no token listing"
if grep -q '^FAIL  decoder  invalid' "$work/flip.out"; then fail "flipped bit: invalid vectors"; fi

# An encoder without {args}: the vectors with other options than -c are skipped.
"$inspect" vectors run "$work/v" --decoder "$decoder" \
  --encoder "cp {in} v && '$vrel' -c v >/dev/null && mv v.vrelz {out}" >"$work/plain.out" ||
  fail "encoder without {args}: $(grep FAIL "$work/plain.out" | head -3)"
grep -q '^skip  encoder  encoder  split-array: needs {args}$' "$work/plain.out" ||
  fail "encoder without {args}: split vectors not skipped"
# An encoder that takes {args} but always uses -c: the -9 vectors fail with
# the container diff.
status=0
"$inspect" vectors run "$work/v" --decoder "$decoder" \
  --encoder ": {args}; cp {in} v && '$vrel' -c v >/dev/null && mv v.vrelz {out}" \
  >"$work/enc.out" || status=$?
[ "$status" = 1 ] || fail "encoder ignoring its options: status $status"
grep -q '^FAIL  encoder  encoder  mixed-best: container differs$' "$work/enc.out" ||
  fail "encoder: -9 vector not caught: $(grep FAIL "$work/enc.out" | head -3)"
grep -q '^    block 0 ' "$work/enc.out" || fail "encoder: no container diff: $(cat "$work/enc.out")"

[ "$failures" = 0 ] || exit 1
echo "vectors: all checks passed"
