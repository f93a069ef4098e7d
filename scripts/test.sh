#!/usr/bin/env bash
# The test command: installs what is missing, builds the program and its sanitizer
# build, and runs every test of both through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh

jobs=$(nproc)
werror=ON
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=$werror
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=$werror \
    -DCORVANE_SANITIZE=ON

# Tests with windows run on Qt's offscreen platform: no display is needed.
export QT_QPA_PLATFORM=offscreen

status=0
echo "== Tests"
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$top/tests/lsan.supp \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" || status=1
exit $status
