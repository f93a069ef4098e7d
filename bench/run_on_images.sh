#!/usr/bin/env bash
# Runs a bench side by side on the machine's disk and on disk images of the file systems
# desktops have, each loop-mounted in a private mount namespace: an ext4 image with a
# journal by default, xfs and btrfs too when named.
#   bench/run_on_images.sh [-i "ext4 xfs btrfs"] [BENCH [bench options...]]
# Needs root and loop devices; the images go to /var/tmp and are removed afterwards. The
# bench is handed the folders in CORVANE_BENCH_FOLDERS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
images=ext4
if [ "${1:-}" = -i ]; then
    images=$2
    shift 2
fi
bench=${1:-$top/build/bench/corvane_batch_bench}
shift || true
bench=$(realpath "$bench")

scratch=$(mktemp -d /var/tmp/corvane-images-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
for image in $images; do
    # Room for 100 files of 5 MiB three times over: the files, their temporary files and
    # a copy of them.
    truncate -s 4G "$scratch/$image.img"
    case $image in
    ext4) mkfs.ext4 -q -F -O has_journal "$scratch/$image.img" ;;
    xfs) mkfs.xfs -q -f "$scratch/$image.img" ;;
    btrfs) mkfs.btrfs -q -f "$scratch/$image.img" ;;
    *)
        echo "no image of $image" >&2
        exit 1
        ;;
    esac
done

# Inside the namespace: attach and mount each image, run the bench once over all of
# them, and take the mounts and loop devices down again.
unshare -m --propagation private bash -s "$scratch" "$images" "$bench" "$@" <<'INSIDE'
set -euo pipefail
scratch=$1
images=$2
bench=$3
shift 3
folders=disk=/tmp
loops=()
for image in $images; do
    mkdir -p "$scratch/$image"
    # Direct I/O keeps the image's writes out of the page cache of the disk beneath, so
    # that a flush of the image reaches that disk as a flush.
    loop=$(losetup -f --show --direct-io=on "$scratch/$image.img")
    loops+=("$loop")
    mount "$loop" "$scratch/$image"
    name=$image
    [ "$image" = ext4 ] && name=ext4-journal
    folders+=",$name=$scratch/$image"
done
status=0
CORVANE_BENCH_FOLDERS=$folders "$bench" "$@" || status=$?
for image in $images; do
    umount "$scratch/$image"
done
for loop in "${loops[@]}"; do
    losetup -d "$loop"
done
exit $status
INSIDE
