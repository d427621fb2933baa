#!/usr/bin/env bash
# End to end in a real X server: Ctrl+T, a text typed into its dialog, a click on the picture, the
# painting log and the picture saved; the glow must be exactly what the literal masked stamp paints with
# the mask the log kept, and that mask pure white on black.
# Usage: e2e_text_mask.sh path/to/tavik path/to/reference_stamps
set -euo pipefail
program=$1
reference=$2
source "$(dirname "$0")/e2e_lib.sh"

# smaller than the box, so it opens at actual size from its top-left corner
convert -size 400x260 gradient:'rgb(30,50,70)-rgb(80,110,150)' -depth 8 "$work/photo.png"
start_program "$work/photo.png"
inner=10

xdotool windowfocus --sync "$win" 2>/dev/null || true
step key --clearmodifiers ctrl+t
dialog=$(find_window 'Text as Mask')
[[ -n $dialog ]] || { echo "e2e: no 'Text as Mask' dialog"; exit 1; }
sleep 0.5
xdotool key --window "$dialog" ctrl+a
xdotool type --window "$dialog" --delay 5 "Tavik"
# a real key, to the dialog with the keyboard focus: the dialog is gone before the release comes
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key Return
sleep 0.5
xdotool windowfocus --sync "$win" 2>/dev/null || true

x=150 y=120
step mousemove --window "$win" $((inner + x)) $((top + inner + y)) click 1
step key --clearmodifiers ctrl+alt+s
answer_file_dialog 'Save Painting Log' "$work/log.json"
for _ in $(seq 50); do [[ -s $work/log.json ]] && break; sleep 0.2; done
save_picture_as "$work/saved.png"

hash=$(grep -o '"mask": *"[0-9a-f]*"' "$work/log.json" | head -n 1 | sed 's/.*"\([0-9a-f]*\)"$/\1/')
mask="$work/log.json.masks/$hash.png"
check "the log keeps the text's mask" "$([[ -n $hash && -s $mask ]] && echo yes || echo no)" yes
check "the mask is pure white on black" "$(convert "$mask" -unique-colors -depth 8 txt:- | tail -n +2 | awk '{print $3}' | sort | tr '\n' ' ')" "#000000 #FFFFFF "
check "the mask is the text's height" "$(($(identify -format '%h' "$mask") >= 48))" 1

"$reference" "$work/photo.png" "$work/expected.png" --mask "$mask" 5 15 40 7 "$x,$y"
convert "$work/saved.png" -crop 400x260+0+0 +repage "$work/photo-part.png"
check "the glow, as the literal masked stamp paints it with the log's mask" \
    "$(compare -metric AE "$work/photo-part.png" "$work/expected.png" null: 2>&1)" 0
painted=$(compare -metric AE "$work/photo-part.png" "$work/photo.png" null: 2>&1 || true)
check "the text glows" "$((painted > 100))" 1
finish
