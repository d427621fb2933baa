#!/usr/bin/env bash
# End to end with a window manager (openbox) on a 1920 x 1080 screen, as a photographer works: a photo
# opened from the command line, the window maximised through the window manager, then restored; each time
# the photo must be fitted to the box the window has, and centred in it, the controls beside it when
# maximised and below it when restored.
# Usage: e2e_maximised.sh path/to/tavik path/to/window_request
set -euo pipefail
program=$1
request=$2
e2e_screen=1920x1080
source "$(dirname "$0")/e2e_lib.sh"
command -v openbox >/dev/null || { echo "e2e: openbox is missing"; exit 1; }
export HOME=$work/home  # the window's remembered place and size stay the test's own
mkdir -p "$HOME"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# one colour, far from the box's black
convert -size 3000x2000 xc:'rgb(200,60,40)' -depth 8 "$work/photo.png"
start_program "$work/photo.png"

# the length of the run of one colour from the first pixel of a one-pixel crop of shot $1
run_of() {
    convert "$work/$1.png" -crop "$2" +repage txt:- >"$work/run.txt"
    awk -F'[(),: ]+' 'NR == 2 { first = $4","$5","$6 } NR > 1 && $4","$5","$6 != first { print NR - 2; exit }' \
        "$work/run.txt"
}
near() { [[ $(($1 - $2)) -ge -1 && $(($1 - $2)) -le 1 ]] && echo yes || echo "no ($1, not $2)"; }

# The picture box's inner area, found on shot $1: from (10, top + 10), as wide as the box's top edge runs
# on in one colour and as high as its right edge does; the photo shown in it must be the photo at the fit
# zoom, centred.
check_fitted() {
    find_design_top
    shot "$1"
    local outer inner_width inner_height zoom width height shown
    # the top edge's last pixel is the right edge's colour (but with the focus frame, whose outer ring is
    # one colour all round): the run ends on it, or on the window's grey beyond the box
    outer=$(run_of "$1" "1900x1+8+$((top + 8))")
    [[ $(pixel "$1" $((8 + outer)) $((top + 8))) == "$(pixel "$1" 4 $((top + 8)))" ]] || outer=$((outer + 1))
    inner_width=$((outer - 4))
    inner_height=$(($(run_of "$1" "1x$((1080 - top - 8))+$((8 + outer - 1))+$((top + 8))") - 4))
    echo "e2e: $1: the box's inner area is ${inner_width} x ${inner_height}"
    convert "$work/$1.png" -crop "${inner_width}x${inner_height}+10+$((top + 10))" +repage "$work/$1-inner.png"
    # what is not the box's black, in a black border of one pixel, across the middle row and down a
    # column a third in (clear of the zoom shown in the bottom-right corner)
    trimmed() {
        convert "$work/$1-inner.png" -crop "$2" +repage -bordercolor black -border 1 -fuzz 10% -trim \
            -format "$3\n" info:
    }
    read -r width x < <(trimmed "$1" "${inner_width}x1+0+$((inner_height / 2))" '%w %X')
    read -r height y < <(trimmed "$1" "1x${inner_height}+$((inner_width / 3))+0" '%h %Y')
    x=$((x - 1)) y=$((y - 1))
    # the fit zoom: the photo's longer side against the box's, as far as the other side allows
    if ((inner_width * 2000 <= inner_height * 3000)); then
        shown="$inner_width $((2000 * inner_width / 3000))"
    else
        shown="$((3000 * inner_height / 2000)) $inner_height"
    fi
    read -r -a want <<<"$shown"
    check "$1: the photo as wide as fitted" "$(near "$width" "${want[0]}")" yes
    check "$1: the photo as high as fitted" "$(near "$height" "${want[1]}")" yes
    check "$1: centred across" "$(near "$x" $(((inner_width - width) / 2)))" yes
    check "$1: centred down" "$(near "$y" $(((inner_height - height) / 2)))" yes
    inner=$inner_width
}

check_fitted opened
opened_width=$inner
"$request" maximise "$win"
sleep 2
check_fitted maximised
check "maximised: the box takes most of the screen's width" "$((inner * 100 / 1920 >= 70))" 1
"$request" restore "$win"
sleep 2
check_fitted restored
check "restored: the box as it was" "$inner" "$opened_width"
finish
