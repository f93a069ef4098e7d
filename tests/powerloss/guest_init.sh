#!/bin/sh
# The power-loss guest's init: loads the modules, then records a run or checks the states
# its log leaves, as the kernel command line says (corvane.mode=record|check, corvane.fs,
# corvane.workload, corvane.workers, corvane.way, corvane.subsets, corvane.seed), and
# powers off. What the host reads comes on the console, in lines that begin POWERLOSS.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs -o size=90% tmp /tmp
while read -r module; do
    insmod "/modules/$module.ko" 2>/dev/null
done </modules/order

setting() {
    sed -n "s/.*corvane\.$1=\([^ ]*\).*/\1/p" /proc/cmdline
}
fs=$(setting fs)
workload=$(setting workload)

for _ in $(seq 50); do
    [ -b /dev/vda ] && break
    sleep 0.1
done

case $(setting mode) in
record)
    case $fs in
    ext4) mkfs.ext4 -q -F /dev/vda1 ;;
    ext4-nojournal) mkfs.ext4 -q -F -O ^has_journal /dev/vda1 ;;
    xfs) mkfs.xfs -q -f /dev/vda1 ;;
    btrfs) mkfs.btrfs -q -f /dev/vda1 ;;
    vfat) mkfs.vfat /dev/vda1 >/dev/null ;;
    exfat) mkfs.exfat /dev/vda1 >/dev/null ;;
    esac
    type=$fs
    [ "$fs" = ext4-nojournal ] && type=ext4
    mkdir -p /data
    mount -t "$type" /dev/vda1 /data &&
        corvane_powerloss_guest prepare /data "$workload" "$(setting way)" &&
        umount /data &&
        mount -t "$type" /dev/vda1 /data &&
        corvane_powerloss_guest mark /dev/vda 1 &&
        corvane_powerloss_guest run /data "$workload" "$(setting workers)" "$(setting way)" &&
        corvane_powerloss_guest mark /dev/vda 2 &&
        echo "POWERLOSS recorded"
    # No unmount: a stick is pulled once the run says it is done.
    ;;
check)
    type=$fs
    [ "$fs" = ext4-nojournal ] && type=ext4
    corvane_powerloss_guest check /dev/vda /dev/vdb "$type" "$workload" "$(setting subsets)" \
        "$(setting seed)" "$(setting way)"
    ;;
esac
echo "POWERLOSS done"
poweroff -f
