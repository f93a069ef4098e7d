#!/usr/bin/env bash
# Installs the Debian packages of one set, when any is missing: setup.sh [run|test]
#   run   what building and running the program and building its Debian package need
#   test  that, and everything the tests, the sanitizer and fuzz builds and the checks need
#         (the set when none is named)
# setup.sh --list run|test prints the set, one package a line. Root installs the missing
# packages; anyone else is told the exact command and the script stops.
# No package of either set starts or enables a service, and this script writes nothing
# under /etc: Recommends are left out, and where a dependency can be met by a package
# that runs a daemon or by one that does not, the set names the one that does not; where
# only a daemon would meet it (weston on a minimal Debian 13), the tests unpack the package
# that needs it instead of installing it.
set -euo pipefail

# The README's build list is exactly this set; tests/packaging/build_packages.sh checks
# both against what the CMake files look for.
run_packages=(
    cmake ninja-build g++ pkg-config qt6-base-dev libacl1-dev libmd-dev
    # The Debian package: CPack's dependency scan (dpkg-shlibdeps) and its ELF check (file).
    dpkg-dev file
)

test_packages=(
    python3 git clang-format cmake-format
    libgtest-dev libgmock-dev libbenchmark-dev
    # The fuzz builds: clang and the sanitizer runtime of its version (named after it).
    clang CLANG_RUNTIME
    # The window tests' driver hands a window the keyboard through Qt's window system
    # interface, where a headless compositor has no seat to do it.
    qt6-base-private-dev
    xvfb xauth fonts-dejavu-core
    # Qt's translations, which the package recommends: the file dialog's German words.
    qt6-translations-l10n
    # A window manager that frames the windows on Xvfb, as a desktop does: the dialog's fit
    # to the screen with its frame, and the window class and icon it reads.
    openbox
    # The Wayland tests: a headless weston with its XWayland; xwininfo (x11-utils) tells
    # which display a page opened on.
    qt6-wayland weston xwayland x11-utils
    # The window tests' private session bus. dbus-x11 meets the session bus that the
    # accessibility stack asks for; the other choice, dbus-user-session, brings systemd
    # and the system bus service.
    dbus-daemon dbus-x11
    at-spi2-core python3-pyatspi
    # The folder watch test: GIO's folder monitor, as file managers use it, from Python.
    python3-gi gir1.2-glib-2.0
    desktop-file-utils appstream groff-base lintian
    ccrypt
    # The file system matrix: the tools that make each file system and the FUSE drivers;
    # sshfs talks SFTP over a pipe to sftp-server, with no SSH server or service.
    e2fsprogs xfsprogs btrfs-progs ntfs-3g exfatprogs exfat-fuse fusefat dosfstools
    fuse3 sshfs openssh-client openssh-sftp-server
    # The power-loss test: a QEMU guest under TCG, with busybox as its userland; its kernel
    # is Debian's, which the test downloads and unpacks, never installs.
    qemu-system-x86 busybox-static
    # scripts/release-check.sh: a fresh root of another release.
    debootstrap
)

usage() {
    echo "usage: $0 [--list] [run|test]" >&2
    exit 2
}

list=false
if [ "${1:-}" = --list ]; then
    list=true
    shift
fi
[ $# -le 1 ] || usage
case ${1:-test} in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
*) usage ;;
esac

# The version of clang that this release's `clang` package brings, from apt's lists
# (read afresh once, where root finds them empty).
clang_version() {
    apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1
}
if [[ " ${packages[*]} " == *" CLANG_RUNTIME "* ]]; then
    version=$(clang_version)
    if [ -z "$version" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq
        version=$(clang_version)
    fi
    [ -n "$version" ] || {
        echo "apt knows no package clang here: run apt-get update, then this again" >&2
        exit 1
    }
    packages=("${packages[@]/#CLANG_RUNTIME/libclang-rt-$version-dev}")
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }

# Debian 13's libweston needs libseat1, which needs seatd or a login manager; where there is
# none (no libpam-systemd, as on a minimal system) apt would install seatd, whose package
# enables and starts a root daemon that a headless weston never asks for. There the set
# holds what weston and its libweston depend on instead, and the Wayland tests unpack
# weston and libweston into their build tree and run them from there
# (tests/gui/unpacked_weston.sh). apt's lists were read for clang above.
# (The plan is read whole: grep -q ending the pipe early would fail it under pipefail.)
if [[ " ${packages[*]} " == *" weston "* ]] && ! installed weston &&
    [[ $'\n'$(apt-get install -s --no-install-recommends weston 2>/dev/null) == *$'\nInst seatd '* ]]; then
    libweston=$(apt-cache depends weston | sed -n 's/^ *Depends: \(libweston-[0-9]*-0\)$/\1/p')
    mapfile -t weston_depends < <(apt-cache depends weston "$libweston" |
        sed -n 's/^  Depends: \([^<].*\)$/\1/p' | grep -vx 'libweston-[0-9]*-0\|libseat[0-9]*' | sort -u)
    without_weston=()
    for package in "${packages[@]}"; do
        if [ "$package" = weston ]; then
            without_weston+=("${weston_depends[@]}")
        else
            without_weston+=("$package")
        fi
    done
    packages=("${without_weston[@]}")
fi

if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for package in "${packages[@]}"; do
    if ! installed "$package"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "Corvane needs these Debian packages. Install them, then run this again:" >&2
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# Waits for another install (an update manager, a second checkout) to finish first.
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
