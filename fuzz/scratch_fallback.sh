#!/usr/bin/env bash
# One run of a fuzz target over its seeds with the memory folder and TMPDIR given; it must
# end well and have made its scratch folder under EXPECTED:
# scratch_fallback.sh TARGET SEEDS MEMORY_FOLDER TMPDIR EXPECTED
set -euo pipefail
target=$1 seeds=$2 memory=$3 temporary=$4 expected=$5
output=$(CORVANE_FUZZ_MEMORY_FOLDER=$memory TMPDIR=$temporary "$target" -runs=1 "$seeds" 2>&1) || {
    echo "$output"
    echo "FAIL: the target ended with status $?" >&2
    exit 1
}
echo "$output"
if ! grep -q "^block file fuzz: scratch folder $expected/corvane-fuzz-" <<<"$output"; then
    echo "FAIL: the scratch folder was not made under $expected" >&2
    exit 1
fi
