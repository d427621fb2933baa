#!/usr/bin/env bash
# End to end in a real X server with no window manager: the raw close request (WM_DELETE_WINDOW, as a
# session manager or a tool sends it) closes the window every time: idle, while a large picture is being
# read, and with painting not saved once the question about it is answered; the question keeps the
# window when cancelled.
# Usage: e2e_close.sh path/to/tavik path/to/window_request
set -euo pipefail
program=$1
request=$2
source "$(dirname "$0")/e2e_lib.sh"
export HOME=$work/home  # the window's remembered place and size stay the test's own
mkdir -p "$HOME"

# whether the program's last process ended within $1 tenths of a second
ended() {
    local pid=${pids[-1]}
    for _ in $(seq "$1"); do kill -0 "$pid" 2>/dev/null || { echo yes; return; }; sleep 0.1; done
    echo no
}

for round in 1 2 3; do
    start_program
    "$request" close "$win"
    check "idle, round $round: closed" "$(ended 50)" yes
done

# while a picture is read off the window's thread: Refresh picture reads the file again once it changed
convert -size 6000x4000 plasma:fractal -depth 8 "$work/large.png"
for round in 1 2; do
    start_program "$work/large.png"
    touch "$work/large.png"
    xdotool mousemove --window "$win" 300 $((top + 508)) click 1
    "$request" close "$win"
    check "reading, round $round: closed once read" "$(ended 200)" yes
done

for round in 1 2 3; do
    start_program
    xdotool mousemove --window "$win" 200 $((top + 150)) click 1
    sleep 0.3
    "$request" close "$win"
    question=$(find_window '^Tavik$')
    check "painted, round $round: asked first" "$([[ -n $question ]] && echo yes || echo no)" yes
    check "painted, round $round: open while asked" "$(ended 5)" no
    # (the question is gone before the key's release reaches it, which xdotool reports)
    [[ -n $question ]] && { xdotool key --window "$question" Escape 2>/dev/null || true; }
    sleep 0.5
    check "painted, round $round: kept when cancelled" "$(ended 5)" no
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool mousemove --window "$win" 15 $((top + 15))
    xdotool key --window "$win" --clearmodifiers ctrl+z
    sleep 0.3
    "$request" close "$win"
    check "painted, round $round: closed once nothing is left unsaved" "$(ended 50)" yes
done
finish
