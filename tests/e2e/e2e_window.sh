#!/usr/bin/env bash
# End to end in a real X server: starts the program, clicks on the picture, and checks on a screenshot
# that the glow appears at the pointer with the expected values, that it is still there after the
# window was covered and uncovered, and that Ctrl+Z takes it away.
# Usage: e2e_window.sh path/to/tavik
set -euo pipefail
program=$1
source "$(dirname "$0")/e2e_lib.sh"
start_program

expect() {  # name shot x y dr dg db: the pixel gained (dr, dg, db) over the first screenshot
    local before
    read -r -a before <<<"$(pixel before "$3" "$4")"
    check "$1" "$(pixel "$2" "$3" "$4")" "$((before[0] + $5)) $((before[1] + $6)) $((before[2] + $7))"
}

# The picture's inner area starts at (10, 10) in the design's area (box at (8, 8), 2-pixel border),
# which begins at $top in the window, below the menu bar.
inner=10
x=200 y=230
shot before
# the round glow: clear "Use the mask"
xdotool mousemove --window "$win" 24 $((top + 416)) click 1
sleep 0.3
xdotool mousemove --window "$win" $((inner + x)) $((top + inner + y)) click 1
sleep 0.5
shot painted
# radius 7 in 3 steps: twice the colour to 2 pixels, once to 5, nothing beyond
expect "centre gains twice the colour" painted $((inner + x)) $((top + inner + y)) 10 30 80
expect "3 pixels out gains the colour once" painted $((inner + x + 3)) $((top + inner + y)) 5 15 40
expect "6 pixels out is untouched" painted $((inner + x + 6)) $((top + inner + y)) 0 0 0

# cover and uncover: unmap and map the window, then lay another window over it
xdotool windowunmap --sync "$win"
sleep 0.3
xdotool windowmap --sync "$win"
sleep 0.5
if command -v xmessage >/dev/null; then
    read -r wx wy < <(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    xmessage -geometry "300x200+$((wx + 100))+$((wy + 150))" "covering" &
    cover=$!
    pids+=("$cover")
    sleep 0.7
    kill "$cover"
    sleep 0.5
fi
shot uncovered
expect "glow still there after covering" uncovered $((inner + x)) $((top + inner + y)) 10 30 80
expect "ring still there after covering" uncovered $((inner + x + 3)) $((top + inner + y)) 5 15 40

# one undo takes the glow away again
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool mousemove --window "$win" $((inner + 5)) $((top + inner + 5))
xdotool key --window "$win" --clearmodifiers ctrl+z
sleep 0.5
shot undone
expect "undo removes the glow" undone $((inner + x)) $((top + inner + y)) 0 0 0
expect "undo removes the ring" undone $((inner + x + 3)) $((top + inner + y)) 0 0 0
finish
