#!/usr/bin/env bash
# Which display the program opens its pages on, in a session with a Wayland display and
# XWayland: a headless weston with its XWayland, both named as a desktop names them.
#   display_choice.sh PROGRAM DESKTOP_ENTRY
# With no Qt platform named, the first page is on the X display, centred on the screen
# where the compositor draws it; asked for Wayland, or with an X display that does not
# answer, it is on Wayland, with the desktop entry's name as its app id. Exits 77
# (skipped) with the reason where weston or XWayland cannot start.
set -uo pipefail
program=$(realpath "$1")
app_id=$(basename "$2" .desktop)
# shellcheck source=tests/gui/headless_weston.sh
. "$(dirname "$0")/headless_weston.sh"

command -v Xwayland >/dev/null || skip "XWayland (xwayland) is not installed"
command -v xwininfo >/dev/null || skip "xwininfo (x11-utils) is not installed"
command -v python3 >/dev/null || skip "python3 is not installed"
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    skip "Qt's Wayland plugin (qt6-wayland) is not installed"
# --debug: the scene graph tells where the compositor draws the page.
start_weston --xwayland --debug
weston_scene | grep -q "^Output" || skip "weston shows no scene graph (weston-debug)"
# On a loaded machine XWayland may take many seconds to listen.
for _ in $(seq 300); do
    x_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$weston_log")
    [ -n "$x_display" ] && break
    sleep 0.1
done
[ -n "$x_display" ] || skip "weston started no XWayland: $(tail -n 3 "$weston_log" | tr '\n' ' ')"
# weston starts XWayland for the first X client, and its window manager after it; a
# desktop's XWayland has been managed long before a user starts the program.
DISPLAY=$x_display xwininfo -root >/dev/null 2>&1
for _ in $(seq 300); do
    grep -q "created wm" "$weston_log" && break
    sleep 0.1
done
grep -q "created wm" "$weston_log" || skip "weston's XWayland has no window manager"

caption="Corvane: step1"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

work=$weston_runtime/work
mkdir -p "$work"
program_pid=
# Until the desktop has let go of the page too: weston fades a closed window out, and the
# next run's page is then told from it by nothing but its place in the scene graph.
stop_program() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
        program_pid=
        for _ in $(seq 300); do
            page_shown || return 0
            sleep 0.1
        done
        fail "the page stayed on the screen after the program ended"
    fi
}

# An X display that does not answer, and that no X server takes while the test runs:
# its socket is bound here and never listened on, so a connection to it is refused. A
# number picked by hand may be someone's X server on a shared machine. The number is
# written to `refused` once bound.
python3 -c '
import os, signal, socket, sys
for number in range(97, 1000):
    held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        held.bind("\0/tmp/.X11-unix/X%d" % number)
    except OSError:
        held.close()
        continue
    if os.path.exists("/tmp/.X11-unix/X%d" % number):
        held.close()
        continue
    with open(sys.argv[1], "w") as out:
        out.write(str(number))
    signal.pause()
' "$work/refused" &
holder_pid=$!
trap 'stop_program; kill "$holder_pid" 2>/dev/null; stop_weston' EXIT
for _ in $(seq 300); do
    [ -s "$work/refused" ] && break
    sleep 0.1
done
[ -s "$work/refused" ] || skip "no X display number was free to hold"
refused_display=:$(cat "$work/refused")

# Starts the program with the session's variables and `extra` ones (NAME=VALUE); the
# Wayland client library writes what the program says to the compositor to its errors.
start_program() {
    (cd "$work" && exec env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY \
        XDG_RUNTIME_DIR="$weston_runtime" QT_IM_MODULE=none WAYLAND_DEBUG=client "$@" \
        "$program" >"$work/out.log" 2>"$work/errors.log") &
    program_pid=$!
}

# Whether the first page shows on the X display; its geometry then in x_geometry.
on_x() {
    x_geometry=$(DISPLAY=$x_display xwininfo -name "$caption" 2>/dev/null) || return 1
    [ -n "$x_geometry" ]
}

# Whether the program titled a Wayland window with the first page's caption. The client
# library names an object "xdg_toplevel@14" in its log (1.21) or "xdg_toplevel#14" (1.23).
on_wayland() {
    grep -q "xdg_toplevel[@#][0-9]*\.set_title(\"$caption\")" "$work/errors.log"
}

# Up to 30 seconds: under a full test run a page can take more than ten to come up.
wait_for() {
    for _ in $(seq 300); do
        "$@" && return 0
        kill -0 "$program_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Where the compositor draws the screen and the page's window, frame and shadow
# included, from weston's scene graph: "screen X1 Y1 X2 Y2", then "page X1 Y1 X2 Y2" for
# each view titled with the first page's caption.
scene_boxes() {
    weston_scene | awk -v title="window '$caption'" '
        /^Output / { kind = "screen"; next }
        /^[[:space:]]*View / { kind = index($0, title) ? "page" : ""; next }
        kind != "" && /position:/ {
            gsub(/[(),]/, " ")
            printf "%s %d %d %d %d\n", kind, $2, $3, $5, $6
            kind = ""
        }'
}

page_shown() { scene_boxes | grep -q "^page "; }

# The page's view once weston has placed it, the one view with its caption; in `boxes`.
placed() {
    boxes=$(scene_boxes)
    [ "$(echo "$boxes" | grep -c "^page ")" -eq 1 ]
}

# Twice the distance of the page's centre from the screen's, across and down, at most 80:
# the desktop's frame around the page is all that may move it. Where weston draws the
# page, not where X says it is: weston's XWayland window manager tells the X server where
# it put a window only when the window's view moves once mapped, which is seldom so for
# the first window of an XWayland and now and then not for later ones on a loaded
# machine; X then keeps the frame at 0,0 while the page shows centred.
centred() {
    local screen page dx dy
    read -r -a screen <<<"$(echo "$boxes" | grep "^screen " | head -n 1)"
    read -r -a page <<<"$(echo "$boxes" | grep "^page ")"
    dx=$((page[1] + page[3] - screen[1] - screen[3]))
    dy=$((page[2] + page[4] - screen[2] - screen[4]))
    [ "${dx#-}" -le 80 ] && [ "${dy#-}" -le 80 ]
}

# Both displays, no platform named: XWayland, and the page centred, in a fresh XWayland
# and in one that has shown a window before.
for run in first second; do
    start_program DISPLAY="$x_display" WAYLAND_DISPLAY="$weston_socket"
    if ! wait_for on_x; then
        fail "$run run: no page on the X display $x_display:" \
            "$(tail -n 3 "$work/errors.log" | tr '\n' ' ')"
    elif ! wait_for placed; then
        fail "$run run: weston shows no page: $(scene_boxes | tr '\n' ' ')"
    elif ! centred; then
        fail "$run run: the page is not centred: weston shows $(echo "$boxes" | tr '\n' ' ')"
    fi
    on_wayland && fail "$run run: the page was shown on Wayland too"
    stop_program
done

# The user's choice stands, and an X display that does not answer is passed over.
for extra in "QT_QPA_PLATFORM=wayland DISPLAY=$x_display" "DISPLAY=$refused_display"; do
    # shellcheck disable=SC2086
    start_program $extra WAYLAND_DISPLAY="$weston_socket"
    if ! wait_for on_wayland; then
        fail "$extra: no page on Wayland: $(tail -n 3 "$work/errors.log" | tr '\n' ' ')"
    # The app id is asked for after the title, before the page's first picture: once
    # weston shows the page, all the program said to set it up is in the log.
    elif ! wait_for placed; then
        fail "$extra: weston shows no page: $(scene_boxes | tr '\n' ' ')"
    elif ! grep -q "xdg_toplevel[@#][0-9]*\.set_app_id(\"$app_id\")" "$work/errors.log"; then
        fail "$extra: the page's app id is not $app_id:" \
            "$(grep -o 'set_app_id([^)]*)' "$work/errors.log" | head -n 1)"
    fi
    on_x && fail "$extra: the page is on the X display"
    stop_program
done

[ "$failures" -eq 0 ] && echo "the pages went to the display expected in each session"
exit $((failures > 0))
