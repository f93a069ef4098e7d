#!/usr/bin/env bash
# The whole power-loss matrix: every file system the guest's kernel has, both workloads,
# eight workers and one, a decryption, and the negative control on each file system; a
# line a case.
#   tests/powerloss/powerloss_full.sh [BUILD_DIR] [SUBSETS] [JOBS]
# Exits 1 when any case broke the promise (or a negative control did not break).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../../build}")
subsets=${2:-4}
jobs=${3:-$(nproc)}
program=$build/tests/powerloss/corvane_powerloss_guest
export CORVANE_POWERLOSS_GUEST=$build/tests/powerloss/guest
python3 "$here/guest_image.py" "$CORVANE_POWERLOSS_GUEST" "$program" || exit 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cases=()
for fs in ext4 ext4-nojournal xfs btrfs vfat exfat; do
    for workload in small edges; do
        for workers in 8 1; do
            cases+=("$fs $workload $workers batch")
        done
    done
    cases+=("$fs edges 8 decrypt" "$fs small 8 in-place")
done
# Each guest takes two processors.
printf '%s\n' "${cases[@]}" | xargs -P "$(((jobs + 1) / 2))" -I{} sh -c \
    '"$0" "$1" {} "$2" 1 >"$3/$(echo {} | tr " " _).out" 2>&1; echo "exit $?" >>"$3/$(echo {} | tr " " _).out"' \
    "$here/powerloss.sh" "$program" "$subsets" "$out"
status=0
for case in "${cases[@]}"; do
    file=$out/$(echo "$case" | tr " " _).out
    summary=$(grep ": POWERLOSS states" "$file" || echo "$case: $(tail -n 2 "$file" | head -n 1)")
    echo "$summary"
    grep "^POWERLOSS broken" "$file" | sed -n 1,3p
    grep -q "^exit 0" "$file" || status=1
done
exit $status
