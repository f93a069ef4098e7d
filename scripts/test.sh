#!/usr/bin/env bash
# The test command: installs what is missing, builds the program, its sanitizer builds and
# the fuzz targets, and runs every test of the four through ctest: test.sh [TREE...]
# TREEs (build, build-sanitize, build-tsan, build-fuzz) limit it to those trees.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh test

all_trees=(build build-sanitize build-tsan build-fuzz)
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=("${all_trees[@]}")
for tree in "${trees[@]}"; do
    [[ " ${all_trees[*]} " == *" $tree "* ]] || {
        echo "usage: $0 [TREE...], each TREE one of: ${all_trees[*]}" >&2
        exit 2
    }
done
wanted() { [[ " ${trees[*]} " == *" $1 "* ]]; }

jobs=$(nproc)
werror=ON
wanted build && scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=$werror
wanted build-sanitize && scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DCORVANE_WERROR=$werror -DCORVANE_SANITIZE=ON
# ThreadSanitizer, for the run that rewrites several files at once: only its suites.
wanted build-tsan && scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_WERROR=$werror -DCORVANE_TSAN=ON -DCORVANE_BUILD_BENCHMARKS=OFF
# The fuzz targets need clang; only they are built in that tree.
wanted build-fuzz && scripts/build.sh build-fuzz --target corvane_fuzzers \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=$werror \
    -DCORVANE_BUILD_FUZZERS=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF

# Tests with windows run on Qt's offscreen platform: no display is needed.
export QT_QPA_PLATFORM=offscreen

status=0
# Runs the tests of one tree (any environment before ctest as env's arguments), then names
# each skipped test with its reason; with CI=true a skip fails the command.
run_tests() {
    local tree=$1
    shift
    local results=$top/$tree/Testing/corvane-results.xml
    rm -f "$results"
    env "$@" ctest --test-dir "$tree" --output-on-failure -j "$jobs" --output-junit "$results" ||
        status=1
    if [ -f "$results" ]; then
        python3 scripts/report-skips.py "$results" || status=1
    else
        echo "FAILED: ctest left no results for $tree" >&2
        status=1
    fi
}

if wanted build; then
    echo "== Tests"
    run_tests build
fi
if wanted build-sanitize; then
    echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    run_tests build-sanitize ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions=$top/tests/lsan.supp
fi
if wanted build-tsan; then
    echo "== Tests of the run under ThreadSanitizer"
    run_tests build-tsan TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
fi
if wanted build-fuzz; then
    echo "== Fuzz targets: their seeds and finds replayed, then a short fuzz of each"
    run_tests build-fuzz
fi
exit $status
