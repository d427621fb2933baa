#!/usr/bin/env bash
# End to end at a scale factor of 2 in a real X server: a photo shown at actual size (one photo pixel a
# screen pixel), round glows clicked at odd and even screen pixels, Ctrl+S; the saved file must hold
# exactly the glows the reference stamps paint at those pixels, none a pixel off.
# Usage: e2e_device_pixels.sh path/to/tavik path/to/reference_stamps
set -euo pipefail
program=$1
reference=$2
e2e_screen=2048x1536
scale=2
source "$(dirname "$0")/e2e_lib.sh"
export QT_SCALE_FACTOR=$scale

# smaller than the box, so it opens at actual size from its top-left corner
convert -size 500x300 gradient:'rgb(20,60,90)-rgb(90,120,160)' -depth 8 "$work/photo.png"
start_program "$work/photo.png"
# the picture box's inner area starts at design (10, 10): device (20, 20) below $top
inner=$((10 * scale))
# the round glow: clear "Use the mask"
step mousemove --window "$win" $((24 * scale)) $((top + 416 * scale)) click 1
points=()
for at in "201 151" "240 171" "311 200" "77 43" "400 250"; do
    read -r x y <<<"$at"
    step mousemove --window "$win" $((inner + x)) $((top + inner + y)) click 1
    points+=("$x,$y")
done
save_picture_as "$work/saved.png"

"$reference" "$work/photo.png" "$work/expected.png" 5 15 40 7 3 "${points[@]}"
check "saved at the photo's own size" "$(identify -format '%wx%h' "$work/saved.png" 2>/dev/null)" "500x300"
# the count of pixels that differ from the reference, and from the photo (the glows are there at all)
check "every glow where it was clicked" "$(compare -metric AE "$work/saved.png" "$work/expected.png" null: 2>&1)" 0
painted=$(compare -metric AE "$work/saved.png" "$work/photo.png" null: 2>&1 || true)
check "the glows are painted" "$((painted > 5 * 60))" 1
finish
