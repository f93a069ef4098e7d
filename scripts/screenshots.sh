#!/usr/bin/env bash
# The screenshot command: builds the program's screenshot walk and writes a PNG of every
# page, the About box, the file dialog, each message box and a run page mid-run.
#   scripts/screenshots.sh [FOLDER]     (default: build/screenshots)
# CORVANE_BUILD_DIR names another build tree than build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/screenshots}
build=${CORVANE_BUILD_DIR:-$top/build}

"$top/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target corvane_screenshots >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tests/gui/corvane_screenshots" "$out"
