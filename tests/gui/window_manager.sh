#!/usr/bin/env bash
# The program's windows on X11 under a window manager that frames them (openbox), as on a
# desktop: the file dialog lies within the screen with its frame, at each scale, and the
# first page carries the window class that the desktop entry names and the program's icon.
#   window_manager.sh PROGRAM GUI_TEST_BINARY DESKTOP_ENTRY
# Exits 77 (skipped) with the reason where a tool is missing; under CI=true that fails.
set -uo pipefail
program=$(realpath "$1")
tests=$(realpath "$2")
entry=$3

skip() {
    echo "SKIPPED: $*"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
for tool in Xvfb openbox xprop xwininfo; do
    command -v $tool >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d /tmp/corvane-wm.XXXXXX)
x_pid=
wm_pid=
program_pid=
stop() {
    for pid in $program_pid $wm_pid $x_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    program_pid= wm_pid= x_pid=
}
trap 'stop; rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Up to 30 seconds: under a full test run a window can take more than ten to come up.
wait_for() {
    for _ in $(seq 300); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# An X server of its own of the size WIDTHxHEIGHT, managed by openbox with its own
# defaults (none of the user's settings); DISPLAY names it.
start_x() {
    stop
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    x_pid=$!
    wait_for grep -q . "$work/display" || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
    export DISPLAY=:$(head -n 1 "$work/display")
    mkdir -p "$work/home"
    HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
        openbox >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    wait_for eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
        skip "openbox did not start: $(tail -n 3 "$work/openbox.log")"
}

# The file dialog at each scale: the window test's own check, on this X server.
for screen in 1280x800:1 1280x800:2 800x600:2; do
    size=${screen%:*} scale=${screen#*:}
    start_x "$size"
    if ! CORVANE_CHOOSER_FRAMED=1 CORVANE_CHOOSER_SCALE=$scale CORVANE_CHOOSER_WIDTH=${size%x*} \
        CORVANE_CHOOSER_HEIGHT=${size#*x} QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb \
        "$tests" --gtest_brief=1 --gtest_filter=QtOpenFileDialog.FitsTheScreenAtAnyScale \
        >"$work/dialog.log" 2>&1; then
        fail "the file dialog on $size at scale $scale:"
        grep -v "^QStandardPaths" "$work/dialog.log"
    fi
done

# The first page of the program: its window class is the desktop entry's StartupWMClass,
# and it carries the program's icon.
start_x 1280x800
(cd "$work" && exec env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY "$program" >"$work/program.log" 2>&1) &
program_pid=$!
page_window() {
    window=$(xwininfo -name "Corvane: step1" 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$window" ]
}
if ! wait_for page_window; then
    fail "no first page: $(tail -n 3 "$work/program.log" | tr '\n' ' ')"
else
    class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
    startup_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
    [ -n "$startup_class" ] || fail "the desktop entry $entry has no StartupWMClass"
    [ "$class" = "$startup_class" ] ||
        fail "the window class is '$class', the desktop entry's StartupWMClass '$startup_class'"
    # openbox gives a window without an icon one of its own, of 48 x 48 alone; the
    # program's, the theme's or the one built in, has 64 x 64 too.
    icons=$(xprop -id "$window" _NET_WM_ICON | grep -o "Icon ([0-9]* x [0-9]*)" | tr '\n' ' ')
    [[ $icons == *"Icon (64 x 64)"* ]] ||
        fail "the page carries no icon of the program's sizes: $icons"
fi

[ "$failures" -eq 0 ] && echo "the dialog fitted the screen with its frame at every scale, and the page is the desktop entry's"
exit $((failures > 0))
