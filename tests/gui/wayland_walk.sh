#!/usr/bin/env bash
# The window walks on Wayland: a headless weston on a private runtime folder and socket,
# and the GUI tests' walks run there on Qt's Wayland platform.
#   wayland_walk.sh GUI_TEST_BINARY [SCREENSHOT_PROGRAM SCREENSHOT_FOLDER]
# Exits 77 (skipped) with the reason where weston cannot start.
set -uo pipefail
tests=$1
shots=${2:-}
shot_folder=${3:-}
# shellcheck source=tests/gui/headless_weston.sh
. "$(dirname "$0")/headless_weston.sh"

ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    skip "Qt's Wayland plugin (qt6-wayland) is not installed"
start_weston

export XDG_RUNTIME_DIR=$weston_runtime WAYLAND_DISPLAY=$weston_socket QT_QPA_PLATFORM=wayland
unset DISPLAY
# A headless compositor has no seat, and Qt 6.4's Wayland input method then crashes when
# it draws a text cursor; no input method is needed for typed test input.
export QT_IM_MODULE=none
# The walks through the program's pages, and the pages' frames. Not the tests that change
# a shown window's frame, which the program never does: Qt's Wayland plugin replaces the
# window then, and crashes more often still.
walk() {
    "$tests" --gtest_brief=1 \
        --gtest_filter='WizardWalk.*:EncryptionWalk.*:KeyboardWalk.*:ProgramPages.*:FixedFrames.*'
}
walk
status=$?
# Qt 6.4's Wayland plugin now and then (about one run in 200 under load) dies on its
# event thread in a frame callback of a window just closed (a failed wl_proxy_unref
# assertion, or a crash in QWaylandWindow::handleFrameCallback). A walk killed by a
# signal is run once more; a failing check, or a second death, fails the test.
if [ $status -gt 128 ]; then
    echo "NOTE: the walk died of signal $((status - 128)); running it once more"
    walk
    status=$?
fi
if [ -n "$shots" ] && [ $status -eq 0 ]; then
    "$shots" "$shot_folder" || status=1
fi
exit $status
