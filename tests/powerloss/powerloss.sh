#!/usr/bin/env bash
# The power-loss test of one case: a run recorded write by write in a QEMU guest (Debian's
# kernel, the blklogwrites driver under the data disk), then, in a second boot, the disk
# rebuilt as a power cut would leave it at every flush and at random subsets of the writes
# between, each state mounted and checked.
#   powerloss.sh GUEST_PROGRAM FS WORKLOAD WORKERS WAY [SUBSETS [SEED]]
# FS: ext4, ext4-nojournal, xfs, btrfs, vfat, exfat. WORKLOAD: small, edges. WAY: batch,
# decrypt (a batch decryption of encrypted files), or in-place (the negative control,
# which must break). Prints the guest's summary; exits
# 0 when the promise held (for in-place: when it broke), 1 otherwise, 2 on a fault of the
# test itself. Needs qemu-system-x86; the guest runs under TCG, with no KVM (a nested
# virtual machine, as CI's, may offer /dev/kvm that boots nothing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
fs=$2
workload=$3
workers=$4
way=$5
subsets=${6:-4}
seed=${7:-1}

guest=${CORVANE_POWERLOSS_GUEST:-$(dirname "$program")/guest}
python3 "$here/guest_image.py" "$guest" "$program"
work=$(mktemp -d /var/tmp/corvane-powerloss-XXXXXX)
trap 'rm -rf "$work"' EXIT

case $fs in
xfs) megabytes=320 ;;
btrfs) megabytes=256 ;;
*) megabytes=96 ;;
esac
case $fs in
vfat) type=0c ;;
exfat) type=07 ;;
*) type=83 ;;
esac
# The disk: one partition from 1 MiB to 1 MiB before the end, where the guest's marks go.
truncate -s "${megabytes}M" "$work/base.img"
python3 - "$work/base.img" "$megabytes" "$type" <<'MBR'
import struct, sys
path, megabytes, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3], 16)
start = 2048
sectors = megabytes * 2048 - 2 * 2048
entry = struct.pack("<B3sB3sII", 0, b"\xfe\xff\xff", kind, b"\xfe\xff\xff", start, sectors)
with open(path, "r+b") as disk:
    disk.seek(446)
    disk.write(entry + b"\0" * 48 + b"\x55\xaa")
MBR
cp --sparse=always "$work/base.img" "$work/data.img"
truncate -s 4G "$work/log.img"

boot() {
    local mode=$1
    shift
    timeout 1800 qemu-system-x86_64 -nodefaults -no-reboot -display none -serial stdio \
        -accel tcg,thread=multi -m 1536 -smp 2 -kernel "$guest/vmlinuz" -initrd "$guest/initrd" \
        -append "console=ttyS0 quiet panic=-1 corvane.mode=$mode corvane.fs=$fs \
corvane.workload=$workload corvane.workers=$workers corvane.way=$way \
corvane.subsets=$subsets corvane.seed=$seed" "$@"
}

boot record \
    -blockdev driver=file,filename="$work/data.img",node-name=data \
    -blockdev driver=file,filename="$work/log.img",node-name=log \
    -blockdev driver=blklogwrites,node-name=logged,file=data,log=log,log-sector-size=512 \
    -device virtio-blk-pci,drive=logged >"$work/record.out" 2>&1 || true
grep "^POWERLOSS run took" "$work/record.out" || true
if ! grep -q "POWERLOSS recorded" "$work/record.out"; then
    echo "the recording did not finish:" >&2
    tail -n 20 "$work/record.out" >&2
    exit 2
fi
boot check \
    -blockdev driver=file,filename="$work/base.img",node-name=base,read-only=on \
    -device virtio-blk-pci,drive=base \
    -blockdev driver=file,filename="$work/log.img",node-name=log,read-only=on \
    -device virtio-blk-pci,drive=log >"$work/check.out" 2>&1 || true
if [ -n "${CORVANE_POWERLOSS_KEEP:-}" ]; then
    cp "$work/record.out" "$work/check.out" "$CORVANE_POWERLOSS_KEEP/"
fi
grep "^POWERLOSS broken\|^POWERLOSS error" "$work/check.out" | sed -n 1,20p || true
summary=$(grep "^POWERLOSS states" "$work/check.out" || true)
echo "$fs $workload, $workers workers, $way: $summary"

if [ -z "$summary" ]; then
    echo "the check did not finish:" >&2
    tail -n 20 "$work/check.out" >&2
    exit 2
fi
broken=$(echo "$summary" | sed 's/.* broken \([0-9]*\).*/\1/')
if [ "$way" = in-place ]; then
    [ "$broken" -gt 0 ]
else
    [ "$broken" -eq 0 ]
fi
