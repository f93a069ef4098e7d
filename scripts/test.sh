#!/usr/bin/env bash
# The test command: installs what is missing, builds the program, its sanitizer builds and
# the fuzz targets, and runs every test of the four through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh test

jobs=$(nproc)
werror=ON
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=$werror
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=$werror \
    -DCORVANE_SANITIZE=ON
# ThreadSanitizer, for the run that rewrites several files at once: only its suites.
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=$werror \
    -DCORVANE_TSAN=ON -DCORVANE_BUILD_BENCHMARKS=OFF
# The fuzz targets need clang; only they are built in that tree.
scripts/build.sh build-fuzz --target corvane_fuzzers -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_WERROR=$werror -DCORVANE_BUILD_FUZZERS=ON -DCORVANE_BUILD_TESTS=OFF \
    -DCORVANE_BUILD_BENCHMARKS=OFF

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
echo "== Tests of the run under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" || status=1
echo "== Fuzz targets: their seeds and finds replayed, then a short fuzz of each"
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" || status=1
exit $status
