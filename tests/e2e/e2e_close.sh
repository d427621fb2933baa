#!/usr/bin/env bash
# End to end in a real X server with no window manager: the raw close request (WM_DELETE_WINDOW, as a
# session manager or a tool sends it) closes the window every time: idle, while a large picture is being
# read, and with painting not saved once the question about it is answered; the question keeps the
# window when cancelled. Sent to any window of the program's that a tool looking it up by name, class or
# process finds (Qt's hidden helper windows, a tooltip, an open menu), or while a dialog is open, it
# closes the program all the same; so does a tool that destroys the window (xdotool windowclose).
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

# the last visible window of the program's other than the main one, within 3 seconds
other_window() {
    local found
    for _ in $(seq 30); do
        found=$(xdotool search --onlyvisible --class '^tavik$' 2>/dev/null | grep -vx "$win" | tail -n 1)
        [[ -n $found ]] && break
        sleep 0.1
    done
    echo "$found"
}
# A tool's request: the program is set up by `setup`, the request goes to the window `find` prints.
close_found() {  # name setup find
    start_program
    eval "$2"
    local target
    target=$(eval "$3")
    check "$1: a window to send to" "$([[ -n $target ]] && echo yes || echo no)" yes
    [[ -n $target ]] && "$request" close "$target"
    local closed
    closed=$(ended 50)
    check "$1: closed" "$closed" yes
    [[ $closed == yes ]] || { kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; }
}
# the window active (keys and tooltips go to it): a click on the instructions' text
activate='xdotool mousemove --window "$win" 330 $((top + 600)) click 1; sleep 0.3'
close_found "as soon as the window exists" '' 'xdotool search --name "Tavik effect$" | head -n 1'
close_found "the first window a search by name finds" '' 'xdotool search --name Tavik | head -n 1'
close_found "the client leader, the window a session manager knows" '' \
    'xprop -id "$win" WM_CLIENT_LEADER | sed -n "s/.*# //p"'
close_found "the tooltip over the picture" "$activate"'; xdotool mousemove --window "$win" 150 $((top + 150))' other_window
close_found "the File menu, open" "$activate"'; xdotool mousemove --window "$win" 17 $((top / 2)) click 1' other_window
close_found "the window, the Open dialog open" "$activate"'; xdotool key ctrl+o; find_window "^Open$" >/dev/null' 'echo "$win"'

# The question ($question) cancelled by a close request of its own, the painting undone, the close asked
# again: it needs no question then. (Keys sent to a second question are not always taken under Xvfb.)
cancel_undo_close() {  # name
    [[ -n $question ]] && "$request" close "$question"
    sleep 0.5
    win=$(find_window 'Tavik effect$')
    check "$1: kept when cancelled" "$([[ -n $win ]] && ended 5 || echo gone)" no
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool mousemove --window "$win" 15 $((top + 15))
    xdotool key --window "$win" --clearmodifiers ctrl+z
    sleep 0.3
    "$request" close "$win"
    local closed
    closed=$(ended 50)
    check "$1: closed once nothing is left unsaved" "$closed" yes
    [[ $closed == yes ]] || { kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; }
}

# painted, a dialog open: the dialog is given up and the close asks about the painting first
start_program
xdotool mousemove --window "$win" 200 $((top + 150)) click 1
sleep 0.3
xdotool key ctrl+o
check "painted, Open dialog: open" "$([[ -n $(find_window '^Open$') ]] && echo yes || echo no)" yes
"$request" close "$win"
question=$(find_window '^Tavik$')
check "painted, Open dialog: asked first" "$([[ -n $question ]] && echo yes || echo no)" yes
check "painted, Open dialog: open while asked" "$(ended 5)" no
cancel_undo_close "painted, Open dialog"

# A tool that destroys the window it finds (xdotool's windowclose) asks for the close as well: the
# window is made again when it has painting to ask about.
for how in 'xdotool windowclose "$win"' 'xdotool search --name Tavik windowclose'; do
    start_program
    eval "$how"
    closed=$(ended 50)
    check "destroyed ($how): closed" "$closed" yes
    [[ $closed == yes ]] || { kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; }
done
start_program
xdotool mousemove --window "$win" 200 $((top + 150)) click 1
sleep 0.3
xdotool windowclose "$win"
question=$(find_window '^Tavik$')
check "painted, destroyed: shown again, asking" "$([[ -n $question && -n $(find_window 'Tavik effect$') ]] && echo yes || echo no)" yes
cancel_undo_close "painted, destroyed"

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
    # asked again meanwhile: the question open is the answer, not given up for another
    "$request" close "$win"
    sleep 0.3
    check "painted, round $round: the same question" "$(find_window '^Tavik$')" "$question"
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
