#!/usr/bin/env bash
# End to end in a real X server: a 4000 x 3000 picture loaded through the dialog, the view scrolled and
# zoomed with the wheel and the keys, a glow painted far beyond the first view, the whole picture saved
# through the dialog; the saved file must be 4000 x 3000 with the glow where it was painted.
# Usage: e2e_whole_picture.sh path/to/tavik
set -euo pipefail
program=$1
source "$(dirname "$0")/e2e_lib.sh"

convert -size 4000x3000 gradient:'rgb(0,40,80)-rgb(60,100,140)' -depth 8 "$work/large.png"
start_program
inner=10  # the picture's inner area starts at (10, 10) in the design's area, which begins at $top

# the round glow: clear "Use the mask"; then the picture through the dialog
xdotool mousemove --window "$win" 24 $((top + 416)) click 1
xdotool mousemove --window "$win" 112 $((top + 508)) click 1
answer_file_dialog '.' "$work/large.png"
sleep 1

# Zoom in and out with the keys and the wheel, then back to 1:1 at the top-left. Keys and the wheel go
# the same way (to the window under the pointer), with a pause after each, so they arrive in order.
xdotool mousemove --window "$win" $((inner + 200)) $((top + inner + 150))
step key ctrl+0
step keydown ctrl click 4 keyup ctrl
step key ctrl+equal
step key ctrl+minus
shot zoomed
step key ctrl+1
# ten notches down and ten sideways: 480 pixels each way
for _ in $(seq 10); do xdotool click 5; done
sleep 0.3
step keydown shift
for _ in $(seq 10); do xdotool click 5; done
sleep 0.3
step keyup shift
# radius 7 in 3 steps at canvas (680, 630)
xdotool mousemove --window "$win" $((inner + 200)) $((top + inner + 150)) click 1
read -r -a before <<<"$(pixel_of "$work/large.png" 680 630)"
glowing="$((before[0] + 10)) $((before[1] + 30)) $((before[2] + 80))"
shot_showing painted $((inner + 200)) $((top + inner + 150)) "$glowing"

save_picture_as "$work/saved.png"

check "saved at the picture's own size" "$(identify -format '%wx%h' "$work/saved.png" 2>/dev/null)" "4000x3000"
check "centre gains twice the colour" "$(pixel_of "$work/saved.png" 680 630)" "$glowing"
read -r -a ring <<<"$(pixel_of "$work/large.png" 683 630)"
check "3 pixels out gains the colour once" "$(pixel_of "$work/saved.png" 683 630)" \
    "$((ring[0] + 5)) $((ring[1] + 15)) $((ring[2] + 40))"
check "6 pixels out is untouched" "$(pixel_of "$work/saved.png" 686 630)" "$(pixel_of "$work/large.png" 686 630)"
check "the first view is untouched" "$(pixel_of "$work/saved.png" 200 150)" "$(pixel_of "$work/large.png" 200 150)"
# and the box showed the glow at the pointer
check "the box shows the glow" "$(pixel painted $((inner + 200)) $((top + inner + 150)))" "$glowing"
if [[ $failures -ne 0 ]]; then
    echo "the saved picture differs from the source within:" \
        "$(convert "$work/saved.png" "$work/large.png" -compose difference -composite -threshold 0 -format '%@' info:-)"
fi
finish
