#!/usr/bin/env bash
# weston for the Wayland tests where it is not installed: unpacked_weston.sh OUT_DIR
# Where installing weston would bring seatd (a root daemon that a headless weston never
# asks for), scripts/setup.sh installs what weston and libweston depend on but neither of
# them. This downloads the two packages, at the versions apt would install, and unpacks
# them into OUT_DIR, never installed; headless_weston.sh runs weston from there. Their
# libseat1 is left out: only the DRM backend loads it. Does nothing where weston is
# installed, or where OUT_DIR holds those versions already.
set -euo pipefail
out=$1

if command -v weston >/dev/null; then
    echo "weston is installed: nothing to unpack"
    exit 0
fi
# "weston=14.0.2-1" and "libweston-14-0=14.0.2-1", from what apt would install.
mapfile -t wanted < <(apt-get install -s --no-install-recommends weston 2>/dev/null |
    sed -n 's/^Inst \(weston\|libweston-[0-9]*-0\) (\([^ ]*\) .*/\1=\2/p')
if [ ${#wanted[@]} -ne 2 ]; then
    echo "SKIPPED: apt knows no weston and libweston to install here"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
if [ "$(cat "$out/packages" 2>/dev/null)" = "${wanted[*]}" ]; then
    echo "weston is unpacked in $out: ${wanted[*]}"
    exit 0
fi

rm -rf "$out"
mkdir -p "$out/debs"
if ! (cd "$out/debs" && apt-get download "${wanted[@]}") >"$out/download.log" 2>&1; then
    echo "SKIPPED: apt-get download ${wanted[*]} failed: $(tail -n 3 "$out/download.log" | tr '\n' ' ')"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
for deb in "$out"/debs/*.deb; do
    dpkg-deb -x "$deb" "$out/root"
done
rm -rf "$out/debs"
echo "${wanted[*]}" >"$out/packages"
echo "weston unpacked in $out: ${wanted[*]}"
