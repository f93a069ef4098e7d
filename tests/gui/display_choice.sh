#!/usr/bin/env bash
# Which display the program opens its pages on, in a session with a Wayland display and
# XWayland: a headless weston with its XWayland, both named as a desktop names them.
#   display_choice.sh PROGRAM DESKTOP_ENTRY
# With no Qt platform named, the first page is on the X display, centred; asked for
# Wayland, or with an X display that does not answer, it is on Wayland, with the desktop
# entry's name as its app id. Exits 77
# (skipped) with the reason where weston or XWayland cannot start.
set -uo pipefail
program=$(realpath "$1")
app_id=$(basename "$2" .desktop)
# shellcheck source=tests/gui/headless_weston.sh
. "$(dirname "$0")/headless_weston.sh"

command -v Xwayland >/dev/null || skip "XWayland (xwayland) is not installed"
command -v xwininfo >/dev/null || skip "xwininfo (x11-utils) is not installed"
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    skip "Qt's Wayland plugin (qt6-wayland) is not installed"
start_weston --xwayland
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
stop_program() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
        program_pid=
    fi
}
trap 'stop_program; stop_weston' EXIT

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

field() { echo "$x_geometry" | sed -n "s/.*$1: *\(-\{0,1\}[0-9]*\).*/\1/p"; }

# Twice the distance of the page's centre from the screen's, across and down, at most 80:
# the desktop's frame around the page is all that may move it.
centred() {
    on_x || return 1
    local screen dx dy
    screen=$(DISPLAY=$x_display xwininfo -root)
    dx=$(($(field "Absolute upper-left X") * 2 + $(field Width) -
        $(echo "$screen" | sed -n 's/.*Width: *\([0-9]*\).*/\1/p')))
    dy=$(($(field "Absolute upper-left Y") * 2 + $(field Height) -
        $(echo "$screen" | sed -n 's/.*Height: *\([0-9]*\).*/\1/p')))
    [ "${dx#-}" -le 80 ] && [ "${dy#-}" -le 80 ]
}

# Both displays, no platform named: XWayland, and the page centred. weston's window
# manager leaves the first window of its XWayland where it was mapped, and places those
# after it as asked, as a desktop's XWayland has long done when a user starts the program.
for run in first second; do
    start_program DISPLAY="$x_display" WAYLAND_DISPLAY="$weston_socket"
    if ! wait_for on_x; then
        fail "$run run: no page on the X display $x_display:" \
            "$(tail -n 3 "$work/errors.log" | tr '\n' ' ')"
    elif [ $run = second ] && ! wait_for centred; then
        fail "the page is not centred:" \
            "$(echo "$x_geometry" | grep -E 'Absolute|Width|Height' | tr '\n' ' ')"
    fi
    on_wayland && fail "$run run: the page was shown on Wayland too"
    stop_program
done

# The user's choice stands, and an X display that does not answer is passed over.
for extra in "QT_QPA_PLATFORM=wayland DISPLAY=$x_display" "DISPLAY=:$((${x_display#:} + 97))"; do
    # shellcheck disable=SC2086
    start_program $extra WAYLAND_DISPLAY="$weston_socket"
    if ! wait_for on_wayland; then
        fail "$extra: no page on Wayland: $(tail -n 3 "$work/errors.log" | tr '\n' ' ')"
    elif ! grep -q "xdg_toplevel[@#][0-9]*\.set_app_id(\"$app_id\")" "$work/errors.log"; then
        fail "$extra: the page's app id is not $app_id:" \
            "$(grep -o 'set_app_id([^)]*)' "$work/errors.log" | head -n 1)"
    fi
    on_x && fail "$extra: the page is on the X display"
    stop_program
done

[ "$failures" -eq 0 ] && echo "the pages went to the display expected in each session"
exit $((failures > 0))
