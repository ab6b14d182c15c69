#!/usr/bin/env bash
# scripts/vrel-tree on a small tree: the summary of a clean run, the tree left
# as it was, kept containers that restore; a damaged container and a wrong
# restored file (injected by a wrapper around vrel) reported with their stage
# and message and a failing exit status; per-slice results summed as one run.
#   vrel_tree_test.sh VREL
set -euo pipefail
vrel=$(realpath "$1")
tree_script=$(realpath "$(dirname "$0")/../../scripts/vrel-tree")
work=$(mktemp -d)
[ -d "$work" ] || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
expect() { # description, then a command that must succeed
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

tree=$work/tree
mkdir -p "$tree/sub/deeper"
printf 'abcabcabc' >"$tree/small"
: >"$tree/empty"
seq 1 5000 >"$tree/sub/with space.txt"
head -c 30000 "$vrel" >"$tree/sub/deeper/image.bin"
printf 'one\ntwo\n' >"$tree/sub/deeper/notes.bin.old"
bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
listing() { (cd "$tree" && find . -printf '%p %s\n' | sort && find . -type f -exec md5sum {} + | sort); }
before=$(listing)

# A clean run.
status=0
VREL=$vrel "$tree_script" -j 3 -o "$work/out" "$tree" >"$work/clean" 2>&1 || status=$?
expect "clean run exits 0" [ "$status" = 0 ]
expect "clean summary" grep -qx "files: 5" "$work/clean"
expect "clean bytes" grep -qx "bytes: $bytes" "$work/clean"
expect "clean failures" grep -qx "failures: 0" "$work/clean"
expect "the tree is left as it was" [ "$(listing)" = "$before" ]
cp "$work/out/sub/with space.txt.vrelz" "$work/kept.vrelz"
(cd "$work" && "$vrel" -d kept.vrelz >/dev/null)
expect "a kept container restores its file" cmp -s "$work/kept.vrelz.bin" "$tree/sub/with space.txt"
expect "compressed bytes are the kept containers'" grep -qx \
  "compressed: $(find "$work/out" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')" "$work/clean"

# Faults injected by a wrapper: a container damaged after -c, restored bytes
# changed after -d, for the files that contain a marker.
cat >"$work/faulty-vrel" <<WRAPPER
#!/usr/bin/env bash
"$vrel" "\$@" || exit \$?
if [ "\$1" = -c ] && grep -q damage-me "\$2"; then
  printf X | dd of="\$2.vrelz" bs=1 count=1 conv=notrunc status=none
fi
if [ "\$1" = -d ] && grep -q alter-me "\$2.bin"; then printf '!' >>"\$2.bin"; fi
WRAPPER
chmod +x "$work/faulty-vrel"
echo damage-me >"$tree/bad"
echo alter-me >"$tree/sub/altered"
cp "$work/kept.vrelz" "$work/m.vrelz"
printf X | dd of="$work/m.vrelz" bs=1 count=1 conv=notrunc status=none
magic_message=$(cd "$work"; "$vrel" -d m.vrelz 2>&1 >/dev/null) || true
magic_message=${magic_message%%$'\n'*}
status=0
VREL=$work/faulty-vrel "$tree_script" "$tree" >"$work/faulty" 2>&1 || status=$?
expect "a failed file fails the run" [ "$status" = 1 ]
expect "both failures counted" grep -qx "failures: 2" "$work/faulty"
expect "all files counted" grep -qx "files: 7" "$work/faulty"
expect "the damaged container, with vrel's message" grep -qxF "  bad: restore: $magic_message" \
  "$work/faulty"
expect "the wrong restored file" grep -qxF \
  "  sub/altered: verify: restored bytes differ from the file" "$work/faulty"

# Slices of a list, as batch array tasks would run them, summed.
(cd "$work" && find tree -type f | sort >all && split -n l/2 all slice.)
for slice in "$work"/slice.*; do
  (cd "$work" && VREL=$work/faulty-vrel "$tree_script" -f "$slice" -r "$slice.tsv" >/dev/null) || true
done
status=0
"$tree_script" -s "$work"/slice.*.tsv >"$work/summed" || status=$?
expect "summed slices fail as the whole run does" [ "$status" = 1 ]
expect "summed slices give the whole run's totals" \
  [ "$(sed -n '1,5p' "$work/summed")" = "$(sed -n '1,5p' "$work/faulty")" ]

status=0
"$tree_script" "$work/no such folder" 2>/dev/null || status=$?
expect "a missing folder is a usage error" [ "$status" = 2 ]

[ "$failures" = 0 ] || {
  echo "--- clean run:" >&2
  cat "$work/clean" >&2
  echo "--- faulty run:" >&2
  cat "$work/faulty" >&2
  exit 1
}
