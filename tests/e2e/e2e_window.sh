#!/usr/bin/env bash
# End to end in a real X server: starts the program, clicks on the picture, and checks on a screenshot
# that the glow appears at the pointer with the expected values, that it is still there after the
# window was covered and uncovered, and that Ctrl+Z takes it away.
# Usage: e2e_window.sh path/to/tavik
set -euo pipefail
program=$1
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and tells us which.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM

"$program" >"$work/program.log" 2>&1 &
pids+=($!)
win=
for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name '^Tavik effect$' 2>/dev/null | head -n 1) && [[ -n $win ]] && break
    sleep 0.1
done
[[ -n $win ]] || { echo "e2e: the window did not appear"; cat "$work/program.log"; exit 1; }
sleep 0.5

shot() { import -window "$win" "$work/$1.png"; }
# "r g b" of pixel (x, y) of a screenshot, in window coordinates
pixel() {
    convert "$work/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2s/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
failures=0
expect() {  # name shot x y dr dg db: the pixel gained (dr, dg, db) over the first screenshot
    local before after
    read -r -a before <<<"$(pixel before "$3" "$4")"
    read -r -a after <<<"$(pixel "$2" "$3" "$4")"
    local want=("$(( before[0] + $5 ))" "$(( before[1] + $6 ))" "$(( before[2] + $7 ))")
    if [[ "${after[*]}" == "${want[*]}" ]]; then
        echo "ok: $1 (${after[*]})"
    else
        echo "FAILED: $1: expected ${want[*]}, got ${after[*]} (before ${before[*]})"
        failures=$((failures + 1))
    fi
}

# The picture's inner area starts at (10, 10) in the window: box at (8, 8), 2-pixel border.
inner=10
x=200 y=230
shot before
# the round glow: clear "Use the mask"
xdotool mousemove --window "$win" 24 416 click 1
sleep 0.3
xdotool mousemove --window "$win" $((inner + x)) $((inner + y)) click 1
sleep 0.5
shot painted
# radius 7 in 3 steps: twice the colour to 2 pixels, once to 5, nothing beyond
expect "centre gains twice the colour" painted $((inner + x)) $((inner + y)) 10 30 80
expect "3 pixels out gains the colour once" painted $((inner + x + 3)) $((inner + y)) 5 15 40
expect "6 pixels out is untouched" painted $((inner + x + 6)) $((inner + y)) 0 0 0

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
expect "glow still there after covering" uncovered $((inner + x)) $((inner + y)) 10 30 80
expect "ring still there after covering" uncovered $((inner + x + 3)) $((inner + y)) 5 15 40

# one undo takes the glow away again
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool mousemove --window "$win" $((inner + 5)) $((inner + 5))
xdotool key --window "$win" --clearmodifiers ctrl+z
sleep 0.5
shot undone
expect "undo removes the glow" undone $((inner + x)) $((inner + y)) 0 0 0
expect "undo removes the ring" undone $((inner + x + 3)) $((inner + y)) 0 0 0

if [[ $failures -ne 0 ]]; then
    echo "e2e: $failures check(s) failed"
    exit 1
fi
echo "e2e: all checks passed"
