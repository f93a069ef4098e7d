#!/usr/bin/env bash
# lintian, pedantic and with its informational and experimental tags, reports nothing on
# the package that packaging.deb made: lintian.sh PACKAGE_PATH_WITHOUT_ARCHITECTURE
# What cannot change is overridden in the package itself (packaging/corvane.lintian-overrides),
# each override with its reason.
set -euo pipefail
deb=${1}_$(dpkg --print-architecture).deb
# lintian warns when it runs as root, as CI does; that line is no finding.
# appstreamcli's verdict on the metadata is packaging.metainfo's, which knows why Debian 13's
# AppStream finds no homepage (there is none); lintian asks it without that knowledge. Debian
# 12's lintian has no such tag.
suppress=()
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
    suppress=(--suppress-tags appstream-metadata-validation-failed)
fi
report=$(lintian --pedantic --info --display-experimental --tag-display-limit 0 \
    "${suppress[@]}" "$deb" 2>&1 |
    grep -v '^running with root privileges is not recommended!$' || true)
if [ -n "$report" ]; then
    echo "FAIL: lintian reports on $(basename "$deb"):" >&2
    echo "$report" >&2
    exit 1
fi
echo "lintian reports nothing on $(basename "$deb")"
