#!/usr/bin/env bash
# vrel-inspect vectors at the small scale: the set is made deterministically
# with complete coverage; each invalid vector is refused by vrel with the
# check the manifest states, and breaks that check alone.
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

[ "$failures" = 0 ] || exit 1
echo "vectors: all checks passed"
