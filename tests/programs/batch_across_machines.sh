#!/usr/bin/env bash
# A batch spread as across machines: the file list handed out in pieces by GNU parallel to tavik-replay
# (each piece through --files-from -), and a NUL-separated list from find; every output is checked
# against a single replay of its own input.  Usage: batch_across_machines.sh path/to/tavik-replay
set -euo pipefail
replay=$1
command -v parallel >/dev/null || { echo "batch: GNU parallel is missing"; exit 1; }
command -v convert >/dev/null || { echo "batch: ImageMagick is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >log.json <<'LOG'
{"format": "tavik-painting-log", "version": 1, "entries": [{"op": "begin"},
 {"op": "stamp", "glow": "round", "x": 60, "y": 40, "red": 5, "green": 15, "blue": 40, "radius": 30, "steps": 15},
 {"op": "end"}]}
LOG
mkdir pictures "with space"
for i in 1 2 3 4 5 6 7; do convert -size "$((300 + i * 10))x200" "xc:rgb($((i * 20)),40,90)" "pictures/p$i.png"; done
convert -size 320x240 "xc:rgb(10,20,30)" "with space/a b.png"
convert -size 340x250 "xc:rgb(30,20,10)" "with space/c d.png"

# pieces of three names each, two at a time, as a cluster's jobs would take them
find pictures -name '*.png' | sort | parallel --will-cite --pipe -N 3 -j 2 "$replay" log.json --out-dir out --files-from -
# two names ending in NUL, spaces and all
find "with space" -name '*.png' -print0 | "$replay" log.json --out-dir out0 --files-from - -0

failures=0
for input in pictures/*.png "with space/a b.png" "with space/c d.png"; do
    name=$(basename "$input")
    got=out/$name
    [[ $input == with* ]] && got=out0/$name
    "$replay" log.json "$input" "single-$name"
    if ! cmp -s "$got" "single-$name"; then
        echo "FAILED: $got is not the replay of $input"
        failures=$((failures + 1))
    fi
done
[[ $(ls out | wc -l) == 7 ]] || { echo "FAILED: out holds $(ls out | wc -l) files, not 7"; failures=$((failures + 1)); }
[[ $(ls out0 | wc -l) == 2 ]] || { echo "FAILED: out0 holds $(ls out0 | wc -l) files, not 2"; failures=$((failures + 1)); }
[[ $failures == 0 ]] || exit 1
echo "batch: every output checked"
