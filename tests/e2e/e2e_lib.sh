# Shared by the end-to-end scripts: a private X server, the program's window, screenshots and pixels.
# Sourced, not run. Needs $program; sets $work, $win and the helpers below.
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; exit 1; }
done

work=$(mktemp -d)
# the program's settings in a folder of this run's own, never the user's nor another run's
export XDG_CONFIG_HOME=$work/config
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [[ -n ${E2E_KEEP:-} ]]; then echo "e2e: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Xvfb picks a free display and tells us which; a script may ask for another screen size.
Xvfb -displayfd 3 -screen 0 "${e2e_screen:-1024x768}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM

# the first visible window whose name matches, within 10 seconds
find_window() {
    local found=
    for _ in $(seq 100); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [[ -n $found ]] && break
        sleep 0.1
    done
    echo "$found"
}

start_program() {
    "$program" "$@" >"$work/program.log" 2>&1 &
    pids+=($!)
    win=$(find_window 'Tavik effect$')
    [[ -n $win ]] || { echo "e2e: the window did not appear"; cat "$work/program.log"; exit 1; }
    sleep 0.5
    find_design_top
}

# $top: where the design's area begins in the window, below the menu bar. Found on a screenshot as the
# first row where the picture box's edge (at design row 8) runs on in one colour from its left corner.
# In device pixels: a script that runs the program at a scale factor sets $scale to it (a whole one).
find_design_top() {
    import -window "$win" "$work/top.png"
    local y row s=${scale:-1}
    for y in $(seq $((8 * s)) $((80 * s))); do
        row=$(convert "$work/top.png" -crop "$((400 * s))x1+$((8 * s))+$y" +repage -unique-colors -format '%k' info:)
        if [[ $row == 1 && $(pixel_of "$work/top.png" $((8 * s)) "$y") != "$(pixel_of "$work/top.png" $((4 * s)) "$y")" ]]; then
            top=$((y - 8 * s))
            return
        fi
    done
    echo "e2e: the picture box was not found"
    exit 1
}

shot() { import -window "$win" "$work/$1.png"; }
# "r g b" of pixel (x, y) of a picture file
pixel_of() {
    convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2s/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
pixel() { pixel_of "$work/$1.png" "$2" "$3"; }
# shot NAME taken again until its pixel (x, y) is "r g b" WANT, for at most about five seconds: on a
# loaded machine the box may be drawn well after the event that changed it
shot_showing() {  # name x y want
    local tries=0
    shot "$1"
    while [[ "$(pixel "$1" "$2" "$3")" != "$4" && $tries -lt 20 ]]; do
        sleep 0.25
        shot "$1"
        tries=$((tries + 1))
    done
}

failures=0
check() {  # name got want
    if [[ "$2" == "$3" ]]; then
        echo "ok: $1 ($2)"
    else
        echo "FAILED: $1: expected $3, got $2"
        failures=$((failures + 1))
    fi
}
finish() {
    if [[ $failures -ne 0 ]]; then
        echo "e2e: $failures check(s) failed"
        exit 1
    fi
    echo "e2e: all checks passed"
}

# Types a full path into the file dialog that opens next and accepts it.
answer_file_dialog() {
    local dialog
    dialog=$(find_window "$1")
    [[ -n $dialog ]] || { echo "e2e: no '$1' dialog"; exit 1; }
    sleep 0.5
    xdotool key --window "$dialog" ctrl+a
    xdotool type --window "$dialog" --delay 5 "$2"
    # the dialog may close on the press, before the release reaches it: a release into a window that is
    # gone is no failure (a press that never arrived shows as the file that is never written)
    xdotool key --window "$dialog" Return 2>/dev/null || true
    sleep 1
    # with no window manager, the keyboard focus does not come back by itself
    xdotool windowfocus --sync "$win" 2>/dev/null || true
}

# An xdotool action, then a moment for the window to take it.
step() { xdotool "$@"; sleep 0.3; }

# Ctrl+S, the save dialog answered with the path $1, then a wait until the file is written.
save_picture_as() {
    step key ctrl+s
    answer_file_dialog '.' "$1"
    for _ in $(seq 50); do [[ -s $1 ]] && break; sleep 0.2; done
}
