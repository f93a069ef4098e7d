#!/usr/bin/env bash
# Runs a bench once over disk images of the file systems desktop users have, side by side,
# each on a loop device in a private mount namespace:
#   bench/run_on_images.sh [-i "IMAGE..."|all] [-w small|large] [BENCH [bench options...]]
# IMAGE is one of
#   ext4            ext4 with a journal, as installers make it
#   ext4-nojournal  ext4 without one (mkfs.ext4 -O ^has_journal)
#   xfs, btrfs
#   vfat            FAT32 through the kernel, mounted as a desktop mounts a stick
#   exfat           exFAT through FUSE (exfat-fuse)
#   fat             FAT32 through FUSE (fusefat)
#   stick           a slow USB stick: exFAT through FUSE on a device whose every flush
#                   takes 15 ms more (CORVANE_STICK_FLUSH_MS)
#   disk            not an image: the machine's /tmp
# By default every image this machine can make but fat, whose driver reads a folder entry
# by entry on every lookup (the batch bench rewrote 88 of its 1,000 small files in ten
# minutes); -i all adds it. An image left out for want of a kernel driver is named on
# stderr, one named with -i that cannot be made is an error. -w small runs only the 1,000
# files of 4 KiB (CORVANE_BENCH_SMALL_FILES of them where set), -w large only the 100 files
# of 5 MiB.
# Needs root and loop devices; the images go to /var/tmp and are removed afterwards, and
# the mounts and loop devices are taken down on every way out. The bench is handed the
# folders, and the loop device under each, in CORVANE_BENCH_FOLDERS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
all="ext4 ext4-nojournal xfs btrfs vfat exfat fat stick"
images=
choose=${all/ fat / }
filter=
while [ $# -gt 0 ]; do
    case $1 in
    -i)
        images=$2
        shift 2
        ;;
    -w)
        case $2 in
        small) filter=--benchmark_filter=/files:${CORVANE_BENCH_SMALL_FILES:-1000}/bytes:4096/ ;;
        large) filter=--benchmark_filter=/files:100/bytes:5242880/ ;;
        *)
            echo "-w takes small or large" >&2
            exit 2
            ;;
        esac
        shift 2
        ;;
    *) break ;;
    esac
done
bench=${1:-$top/build/bench/corvane_batch_bench}
shift || true
bench=$(realpath "$bench")
# The stick's driver is given the delay by a library loaded into it, built beside the
# benches (or named in CORVANE_SLOW_FLUSH): the kernel may have no device-mapper for a
# dm-delay target.
slow_flush=${CORVANE_SLOW_FLUSH:-$(dirname "$bench")/libcorvane_slow_flush.so}

# Whether this kernel can mount the type, now or by loading its module.
kernel_has() {
    grep -qw "$1" /proc/filesystems ||
        find "/lib/modules/$(uname -r)" -name "$1.ko*" 2>/dev/null | grep -q .
}

# Why an image cannot be made here, or nothing.
missing() {
    case $1 in
    vfat) kernel_has vfat || echo "this kernel has no vfat" ;;
    exfat | stick)
        kernel_has fuse || echo "this kernel has no FUSE"
        command -v mount.exfat-fuse >/dev/null || echo "no mount.exfat-fuse (package exfat-fuse)"
        if [ "$1" = stick ] && [ ! -e "$slow_flush" ]; then
            echo "no $slow_flush (build the target corvane_slow_flush)"
        fi
        ;;
    fat)
        kernel_has fuse || echo "this kernel has no FUSE"
        command -v fusefat >/dev/null || echo "no fusefat (package fusefat)"
        ;;
    ext4 | ext4-nojournal | xfs | btrfs | disk) ;;
    *) echo "no image of $1" ;;
    esac
}

[ "$images" = all ] && choose=$all
if [ -z "$images" ] || [ "$images" = all ]; then
    images=
    for image in $choose; do
        why=$(missing "$image")
        if [ -n "$why" ]; then
            echo "left out $image: $why" >&2
        else
            images+=" $image"
        fi
    done
else
    for image in $images; do
        why=$(missing "$image")
        if [ -n "$why" ]; then
            echo "cannot make $image: $why" >&2
            exit 1
        fi
    done
fi

scratch=$(mktemp -d /var/tmp/corvane-images-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
for image in $images; do
    [ "$image" = disk ] && continue
    # Room for 100 files of 5 MiB three times over: the files, their temporary files and
    # a copy of them.
    truncate -s 4G "$scratch/$image.img"
    case $image in
    ext4) mkfs.ext4 -q -F -O has_journal "$scratch/$image.img" ;;
    ext4-nojournal) mkfs.ext4 -q -F -O ^has_journal "$scratch/$image.img" ;;
    xfs) mkfs.xfs -q -f "$scratch/$image.img" ;;
    btrfs) mkfs.btrfs -q -f "$scratch/$image.img" ;;
    vfat | fat) mkfs.fat -F 32 "$scratch/$image.img" >/dev/null ;;
    exfat | stick) mkfs.exfat "$scratch/$image.img" >/dev/null ;;
    esac
done

# Inside the namespace: attach and mount each image, run the bench once over all of
# them, and take the mounts and loop devices down again, however the run ends.
# It runs in the background so that a signal to this script reaches it at once (a script
# waiting for a command in the foreground handles its signals only once it ends).
unshare -m --propagation private bash -s "$scratch" "$images" "$slow_flush" "$bench" $filter "$@" <<'INSIDE' &
set -euo pipefail
scratch=$1
images=$2
slow_flush=$3
bench=$4
shift 4
folders=
mounted=()
loops=()
take_down() {
    for point in "${mounted[@]}"; do
        umount "$point" || umount -l "$point" || true
    done
    for loop in "${loops[@]}"; do
        losetup -d "$loop" 2>/dev/null || true
        # A FUSE driver lets go of its device once it has seen the unmount; the loop
        # device, cleared on its last close, is gone then.
        for _ in $(seq 100); do
            [ -e "/sys/block/${loop#/dev/}/loop" ] || break
            sleep 0.1
        done
    done
}
running=
stop() {
    if [ -n "$running" ]; then
        kill -TERM "$running" 2>/dev/null || true
        wait "$running" || true
    fi
    exit 130
}
trap take_down EXIT
trap stop INT TERM HUP

# Waits for a FUSE driver that went into the background to serve its mount.
served() {
    for _ in $(seq 100); do
        findmnt -n "$1" >/dev/null && return 0
        sleep 0.1
    done
    echo "the driver did not mount $1" >&2
    return 1
}

for image in $images; do
    if [ "$image" = disk ]; then
        folders+=",disk=/tmp"
        continue
    fi
    point=$scratch/$image
    mkdir -p "$point"
    # Direct I/O keeps the image's writes out of the page cache of the disk beneath, so
    # that a flush of the image reaches that disk as a flush.
    loop=$(losetup -f --show --direct-io=on "$scratch/$image.img")
    loops+=("$loop")
    # Desktops mount removable file systems without set-user-ID files or devices, for the
    # user who plugged them in, and vfat with its writes pushed out early.
    case $image in
    vfat) mount -t vfat -o nosuid,nodev,uid=0,gid=0,shortname=mixed,utf8=1,showexec,flush \
        "$loop" "$point" ;;
    exfat) mount.exfat-fuse -o nosuid,nodev,uid=0,gid=0 "$loop" "$point" ;;
    stick) CORVANE_FLUSH_DELAY_MS=${CORVANE_STICK_FLUSH_MS:-15} LD_PRELOAD=$slow_flush \
        mount.exfat-fuse -o nosuid,nodev,uid=0,gid=0 "$loop" "$point" ;;
    fat) fusefat -o rw+,nosuid,nodev "$loop" "$point" ;;
    *) mount "$loop" "$point" ;;
    esac
    mounted=("$point" "${mounted[@]}")
    served "$point"
    case $image in
    ext4) name=ext4-journal ;;
    ext4-nojournal) name=ext4-no-journal ;;
    exfat | fat) name=$image-fuse ;;
    stick) name=stick-exfat-fuse ;;
    *) name=$image ;;
    esac
    folders+=",$name=$point=${loop#/dev/}"
done
CORVANE_BENCH_FOLDERS=${folders#,} "$bench" "$@" &
running=$!
wait "$running"
INSIDE
inside=$!
trap 'kill -TERM "$inside" 2>/dev/null || true; wait "$inside"; rm -rf "$scratch"; exit 130' INT TERM HUP
wait "$inside"
