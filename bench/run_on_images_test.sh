#!/usr/bin/env bash
# bench/run_on_images.sh makes every image this machine can, mounts each as named, hands
# the bench each folder with the loop device beneath, runs the batch bench there, and
# takes everything down again when the bench ends, fails or is stopped. No times are
# checked.
#   run_on_images_test.sh BATCH_BENCH
# Exits 77 (skipped) without root, loop devices or a private mount namespace; under
# CI=true that fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=$(realpath "$1")
CORVANE_SLOW_FLUSH=$(dirname "$bench")/libcorvane_slow_flush.so
export CORVANE_SLOW_FLUSH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

skip() {
    echo "skipped: $1" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root"
[ -e /dev/loop-control ] || skip "no loop devices"
unshare -m true 2>/dev/null || skip "no private mount namespace"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The bench in the check's place: each folder is the mount it names, on its device, and a
# file flushed there is flushed to that device. It keeps the scratch folder for the check
# afterwards, and waits there when asked, to be stopped.
cat >"$work/check_folders.sh" <<'CHECK'
#!/usr/bin/env bash
set -euo pipefail
flushes() { awk '{print $16}' "/sys/block/$1/stat"; }
IFS=, read -ra locations <<<"$CORVANE_BENCH_FOLDERS"
for location in "${locations[@]}"; do
    IFS== read -r name folder device <<<"$location"
    echo "$name" >>"$WORK/names"
    dirname "$folder" >"$WORK/scratch"
    type=$(findmnt -n -o FSTYPE --mountpoint "$folder") || { echo "$name: $folder is no mount"; exit 1; }
    case $name in
    ext4-journal | ext4-no-journal) want=ext4 ;;
    exfat-fuse | stick-exfat-fuse) want=fuseblk ;;
    fat-fuse) want=fuse.fusefat ;;
    *) want=$name ;;
    esac
    [ "$type" = "$want" ] || { echo "$name: mounted as $type"; exit 1; }
    case $name in
    ext4-journal) dumpe2fs -h "/dev/$device" 2>/dev/null | grep -q has_journal ||
        { echo "$name: no journal"; exit 1; } ;;
    ext4-no-journal) ! dumpe2fs -h "/dev/$device" 2>/dev/null | grep -q has_journal ||
        { echo "$name: a journal"; exit 1; } ;;
    esac
    # The driver of the stick has the slow flushes loaded.
    if [ "$name" = stick-exfat-fuse ]; then
        found=false
        for process in /proc/[0-9]*; do
            if ls -l "$process/fd" 2>/dev/null | grep -q " /dev/$device\$" &&
                grep -q libcorvane_slow_flush "$process/maps" 2>/dev/null; then
                found=true
            fi
        done
        $found || { echo "$name: its driver has no slow flushes"; exit 1; }
    fi
    before=$(flushes "$device")
    echo data >"$folder/flushed"
    python3 -c 'import os, sys; fd = os.open(sys.argv[1], os.O_WRONLY); os.fsync(fd)' "$folder/flushed"
    # fusefat passes no flush on to its device.
    if [ "$name" != fat-fuse ] && [ "$(flushes "$device")" -le "$before" ]; then
        echo "$name: a flushed file flushed nothing on $device"
        exit 1
    fi
done
if [ -n "${WAIT_FOR_STOP:-}" ]; then
    echo $$ >"$WORK/waiting"
    exec sleep 600
fi
exit "${EXIT_WITH:-0}"
CHECK
chmod +x "$work/check_folders.sh"

# Nothing of a run is left: its scratch folder, or a loop device on its images.
left_nothing() {
    local scratch
    scratch=$(cat "$work/scratch")
    [ ! -e "$scratch" ] || fail "$1: $scratch is left"
    if losetup -l -n -O BACK-FILE | grep -qF "$scratch/"; then
        fail "$1: loop devices are left on $scratch"
    fi
}

WORK=$work "$here/run_on_images.sh" -i all "$work/check_folders.sh" ||
    fail "the folders are not as named"
left_nothing "a run that ended well"
# Every image that can be made here is made, and only vfat may be missing from this kernel.
expected="ext4-journal ext4-no-journal xfs btrfs vfat exfat-fuse fat-fuse stick-exfat-fuse"
grep -qw vfat /proc/filesystems || expected=${expected/vfat /}
[ "$(tr '\n' ' ' <"$work/names")" = "$expected " ] ||
    fail "images made: $(tr '\n' ' ' <"$work/names"), not $expected"

: >"$work/names"
status=0
EXIT_WITH=3 WORK=$work "$here/run_on_images.sh" -i ext4 "$work/check_folders.sh" || status=$?
[ "$status" -eq 3 ] || fail "a failing bench's status came back as $status"
left_nothing "a run whose bench failed"

WAIT_FOR_STOP=1 WORK=$work "$here/run_on_images.sh" -i "ext4 exfat" "$work/check_folders.sh" &
run=$!
for _ in $(seq 600); do
    [ -e "$work/waiting" ] && break
    sleep 0.1
done
[ -e "$work/waiting" ] || fail "the run never reached its bench"
kill -TERM "$run"
wait "$run" && fail "a stopped run reported success"
stopped=$(cat "$work/waiting")
if kill -0 "$stopped" 2>/dev/null; then
    kill "$stopped"
    fail "a stopped run left its bench running"
fi
left_nothing "a stopped run"

# The batch bench itself, once over the small files on two images, with the flush counts.
CORVANE_BENCH_ITERATIONS=1 CORVANE_BENCH_VARIANTS=batch,ccrypt,cp_sync \
    "$here/run_on_images.sh" -i "ext4 exfat" -w small "$bench" \
    --benchmark_format=csv >"$work/bench.csv" 2>"$work/bench.log" ||
    { cat "$work/bench.log" >&2; fail "the batch bench failed"; }
for name in ext4-journal exfat-fuse; do
    grep -q "^\"BatchAgainstCopy/$name/files:1000/bytes:4096" "$work/bench.csv" ||
        fail "no row for $name"
done
grep -q files:100/ "$work/bench.csv" && fail "-w small ran the large files too"
header=$(grep -m1 '^name,' "$work/bench.csv")
for counter in batch_ms batch_flushes ccrypt_ms cp_sync_flushes ratio_to_ccrypt; do
    [[ ",$header," == *",\"$counter\","* || ",$header," == *",$counter,"* ]] ||
        fail "the bench reports no $counter"
done
[[ ",$header," != *durable_copy_ms* ]] || fail "a variant left out was run"
echo "every image mounted as named, the bench ran, and nothing was left"
