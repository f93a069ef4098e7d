#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
# Root installs them; anyone else is told the exact command and the script stops.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config python3 git clang-format cmake-format
    qt6-base-dev libacl1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth fonts-dejavu-core
    qt6-wayland weston
    dbus-daemon
    desktop-file-utils appstream groff-base dpkg-dev file
    # The file system matrix: the tools that make each file system, the FUSE drivers,
    # and an SSH server and sshfs on the loopback.
    e2fsprogs xfsprogs btrfs-progs ntfs-3g exfatprogs exfat-fuse fusefat dosfstools
    fuse3 sshfs openssh-server openssh-client
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "Corvane needs these Debian packages. Install them, then run this again:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
fi

echo "Installing ${missing[*]}"
# The tests start an SSH server of their own; the package must not start or enable the
# machine's service, which this file keeps from running.
if [[ " ${missing[*]} " == *" openssh-server "* ]] && ! dpkg-query -W openssh-server >/dev/null 2>&1; then
    mkdir -p /etc/ssh
    touch /etc/ssh/sshd_not_to_be_run
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# Waits for another install (an update manager, a second checkout) to finish first.
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
