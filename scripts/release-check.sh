#!/usr/bin/env bash
# Tries the README's two commands on a fresh Debian release, as a new user would:
#   release-check.sh RELEASE [TREE...]
# Makes a minbase root of RELEASE (bookworm, trixie, ...) with debootstrap from this
# machine's Debian mirror, copies the checkout in (its tracked and new files, no build
# tree), and runs there, in a private mount namespace with /dev, /proc and /sys bound:
# scripts/run.sh, until the program it built has started, then scripts/test.sh, with each
# TREE named passed on (only those trees are built and tested; all four when none is).
# Prints the packages each command installed and the units and sockets it enabled.
# Needs root; the roots live under CORVANE_RELEASE_ROOTS (/var/tmp/corvane-releases), a
# root made afresh each time, the downloaded packages kept between runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

[ $# -ge 1 ] || {
    echo "usage: $0 RELEASE [TREE...]" >&2
    exit 2
}
release=$1
shift
[ "$(id -u)" -eq 0 ] || {
    echo "$0 makes a root file system and mounts into it: run it as root" >&2
    exit 1
}
command -v debootstrap >/dev/null || {
    echo "$0 needs debootstrap: scripts/setup.sh test installs it" >&2
    exit 1
}

# The first Debian archive this machine's apt is set up with.
mirror=$(sed -n -e 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)\/\?$/\1/p' \
    -e 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\/debian\)\/\?[[:space:]].*/\2/p' \
    /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

roots=${CORVANE_RELEASE_ROOTS:-/var/tmp/corvane-releases}
root=$roots/$release
cache=$roots/cache/$release
mkdir -p "$cache"
if [ -d "$root" ]; then
    # A root left mounted by a check that was killed is unmounted before it goes.
    { grep -o " $root/[^ ]*" /proc/mounts || true; } | sort -r | xargs -r -n 1 umount -l
    rm -rf --one-file-system "$root"
fi

started=$SECONDS
echo "== debootstrap --variant=minbase $release from $mirror"
debootstrap --variant=minbase --cache-dir="$cache" "$release" "$root" "$mirror" >"$roots/$release.debootstrap.log" ||
    {
        tail -n 20 "$roots/$release.debootstrap.log" >&2
        exit 1
    }
echo "   $((SECONDS - started)) s"
# What apt downloads in the root is kept for the next check too.
rm -rf "$root/var/cache/apt/archives"
mkdir -p "$root/var/cache/apt/archives" "$cache/apt"

# What a booted system makes at every start (systemd-tmpfiles, x11-common): XWayland's
# socket folder.
install -d -m 1777 "$root/tmp/.X11-unix"

mkdir -p "$root/corvane"
git -C "$top" ls-files -z --cached --others --exclude-standard |
    (cd "$top" && tar --null -T - -c) | tar -x -C "$root/corvane"

# Runs a command in the root, in a mount namespace of its own: the mounts go with it.
in_root() {
    unshare --mount --propagation private -- /bin/sh -e -c '
        root=$1 cache=$2
        shift 2
        # The root is a mount of its own, as / is on a booted system: tests that make their
        # mounts private need it.
        mount --bind "$root" "$root"
        mount --rbind /dev "$root/dev"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount -t tmpfs tmpfs "$root/run"
        mount --bind "$cache" "$root/var/cache/apt/archives"
        exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            CI="${CI:-}" TERM="${TERM:-dumb}" "$@"
    ' sh "$root" "$cache/apt" "$@"
}

# The packages and the enabled units (systemd's wants links, system and user, and
# sysvinit's start links) of the root, one a line.
packages() { in_root dpkg-query -W -f='${Package}\n' | sort; }
enabled() {
    # Some of these folders are not there before a package makes them.
    (cd "$root/etc" && { find systemd xdg/systemd rc?.d -type l 2>/dev/null || true; } | sort)
}
# Tells what one command added to the root.
report() {
    local name=$1 before_packages=$2 before_enabled=$3
    local added
    added=$(comm -13 <(echo "$before_packages") <(packages))
    echo "   $name installed $(grep -c . <<<"$added") packages"
    echo "   $name enabled:"
    comm -13 <(echo "$before_enabled") <(enabled) | sed 's/^/     /'
}

status=0
echo "== scripts/run.sh in $release"
before_packages=$(packages)
before_enabled=$(enabled)
started=$SECONDS
# The program starts on Qt's offscreen platform; it has started when run.sh has become it
# and it is still there a few seconds later.
if in_root /bin/bash -c '
    cd /corvane
    QT_QPA_PLATFORM=offscreen scripts/run.sh >/tmp/run.log 2>&1 &
    pid=$!
    while kill -0 $pid 2>/dev/null &&
        [ "$(readlink /proc/$pid/exe)" != /corvane/build-run/app/corvane ]; do
        sleep 1
    done
    sleep 3
    if kill -0 $pid 2>/dev/null; then
        kill $pid
        exit 0
    fi
    tail -n 30 /tmp/run.log >&2
    exit 1
'; then
    echo "   the program started, $((SECONDS - started)) s"
else
    echo "FAILED: scripts/run.sh did not start the program" >&2
    status=1
fi
report scripts/run.sh "$before_packages" "$before_enabled"

echo "== scripts/test.sh $* in $release"
before_packages=$(packages)
before_enabled=$(enabled)
started=$SECONDS
if in_root /bin/bash -c 'cd /corvane && scripts/test.sh "$@"' test "$@"; then
    echo "   every test passed, $((SECONDS - started)) s"
else
    echo "FAILED: scripts/test.sh $* in $release" >&2
    status=1
fi
report scripts/test.sh "$before_packages" "$before_enabled"
exit $status
