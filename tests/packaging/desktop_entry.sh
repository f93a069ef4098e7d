#!/usr/bin/env bash
# The installed desktop entry passes desktop-file-validate without a single remark, and
# names the window class the program's windows carry on X11 (x11.window_manager reads it
# from a window), so that the desktop files the windows under the entry:
# desktop_entry.sh PREFIX
set -euo pipefail
entry=$1/share/applications/org.corvane.Corvane.desktop
report=$(desktop-file-validate "$entry" 2>&1) || {
    echo "$report" >&2
    exit 1
}
if [ -n "$report" ]; then
    echo "$report" >&2
    exit 1
fi
class=$(sed -n 's/^StartupWMClass=//p' "$entry")
if [ "$class" != Corvane ]; then
    echo "StartupWMClass is '$class', not the program's window class Corvane" >&2
    exit 1
fi
