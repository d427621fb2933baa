#!/usr/bin/env bash
# End to end in a real X server: three round glows clicked, F7 (the Glows panel takes the keys), Up (the
# middle stroke), Delete, Alt+Right (the stroke that took its place, a pixel right), Ctrl+S; the saved
# file must hold exactly what the literal stamps paint for the edited list.
# Usage: e2e_glows.sh path/to/tavik path/to/reference_stamps
set -euo pipefail
program=$1
reference=$2
source "$(dirname "$0")/e2e_lib.sh"

# smaller than the box, so it opens at actual size from its top-left corner
convert -size 400x260 gradient:'rgb(30,50,70)-rgb(80,110,150)' -depth 8 "$work/photo.png"
start_program "$work/photo.png"
inner=10
# the round glow: clear "Use the mask"
step mousemove --window "$win" 24 $((top + 416)) click 1
for at in "60 50" "200 130" "330 210"; do
    read -r x y <<<"$at"
    step mousemove --window "$win" $((inner + x)) $((top + inner + y)) click 1
done
step key F7
step key Up
step key Delete
step key alt+Right
save_picture_as "$work/saved.png"

"$reference" "$work/photo.png" "$work/expected.png" 5 15 40 7 3 60,50 331,210
# saved at its own size: the box's black margin beside it is no part of the picture
check "the saved picture's size" "$(identify -format %wx%h "$work/saved.png")" 400x260
check "the edited list, as the literal stamps paint it" \
    "$(compare -metric AE "$work/saved.png" "$work/expected.png" null: 2>&1)" 0
painted=$(compare -metric AE "$work/saved.png" "$work/photo.png" null: 2>&1 || true)
check "two glows are painted" "$((painted > 2 * 60))" 1
finish
