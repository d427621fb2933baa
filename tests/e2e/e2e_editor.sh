#!/usr/bin/env bash
# End to end in a real X server, as an editor is used: the window made as large as the screen, a
# 3000 x 2000 photo opened with Ctrl+O (it opens fitted and centred), a glow painted at the fit, then
# actual size with Ctrl+1, the view moved a page with the scroll bar, a second glow, and Ctrl+S; the
# saved file must have both glows where they were painted.
# Usage: e2e_editor.sh path/to/tavik
set -euo pipefail
program=$1
source "$(dirname "$0")/e2e_lib.sh"

convert -size 3000x2000 gradient:'rgb(0,40,80)-rgb(60,100,140)' -depth 8 "$work/photo.png"
start_program
# the round glow: clear "Use the mask", at its place below the picture at the default size
xdotool mousemove --window "$win" 24 $((top + 416)) click 1
sleep 0.3
# as large as the screen: what maximising does (this server has no window manager to ask); the controls
# go into the panel beside the picture
xdotool windowmove --sync "$win" 0 0
xdotool windowsize --sync "$win" 1024 768
sleep 1
find_design_top
shot large
# The picture box's inner area begins at (10, top + 10); the box reaches right as far as its top edge
# runs on in one colour, and down as far as its right edge does.
run_of() {  # the length of the run of one colour from the first pixel of a one-pixel crop
    convert "$work/large.png" -crop "$1" +repage txt:- >"$work/run.txt"
    awk -F'[(),: ]+' 'NR == 2 { first = $4","$5","$6 } NR > 1 && $4","$5","$6 != first { print NR - 2; exit }' \
        "$work/run.txt"
}
# (the top edge's last pixel is the right edge's colour)
outer_width=$(($(run_of "1000x1+8+$((top + 8))") + 1))
box_width=$((outer_width - 4))
edge=$(run_of "1x$((768 - top - 8))+$((8 + outer_width - 1))+$((top + 8))")
inner_height=$((edge - 4))
echo "e2e: the box's inner area is ${box_width} x ${inner_height}"

step key ctrl+o
answer_file_dialog '.' "$work/photo.png"
sleep 1
# fitted: the photo's middle at the box's middle
cx=$((10 + box_width / 2)) cy=$((top + 10 + inner_height / 2))
xdotool mousemove --window "$win" "$cx" "$cy" click 1
sleep 0.5
shot fitted

step key ctrl+1
# a page to the right with the scroll bar: a click in its trough, right of the thumb
xdotool mousemove --window "$win" $((10 + box_width * 3 / 4)) $((top + 10 + inner_height - 6)) click 1
sleep 0.5
xdotool mousemove --window "$win" $((10 + 100)) $((top + 10 + 100)) click 1
sleep 0.5
shot paged

save_picture_as "$work/saved.png"

check "saved at the photo's own size" "$(identify -format '%wx%h' "$work/saved.png" 2>/dev/null)" "3000x2000"
# the glow at the fit lands at the photo's middle, within a pixel of rounding
glowed() {  # x y: whether the saved pixel gained twice the colour there or at a neighbour
    local x y before after
    for x in $(($1 - 1)) "$1" $(($1 + 1)); do
        for y in $(($2 - 1)) "$2" $(($2 + 1)); do
            read -r -a before <<<"$(pixel_of "$work/photo.png" "$x" "$y")"
            read -r -a after <<<"$(pixel_of "$work/saved.png" "$x" "$y")"
            if [[ $((after[2] - before[2])) == 80 ]]; then echo yes; return; fi
        done
    done
    echo no
}
check "the glow painted at the fit is at the photo's middle" "$(glowed 1500 1000)" yes
# after Ctrl+1 and a page: canvas x is one box width on
check "the glow painted a page on is there" "$(glowed $((box_width + 100)) 100)" yes
check "the first view's corner is untouched" "$(pixel_of "$work/saved.png" 100 100)" "$(pixel_of "$work/photo.png" 100 100)"
finish
