#!/usr/bin/env bash
# lintian, pedantic and with its informational and experimental tags, reports nothing on
# the package that packaging.deb made: lintian.sh PACKAGE_PATH_WITHOUT_ARCHITECTURE
# What cannot change is overridden in the package itself (packaging/corvane.lintian-overrides),
# each override with its reason.
set -euo pipefail
deb=${1}_$(dpkg --print-architecture).deb
# lintian warns when it runs as root, as CI does; that line is no finding.
report=$(lintian --pedantic --info --display-experimental --tag-display-limit 0 "$deb" 2>&1 |
    grep -v '^running with root privileges is not recommended!$' || true)
if [ -n "$report" ]; then
    echo "FAIL: lintian reports on $(basename "$deb"):" >&2
    echo "$report" >&2
    exit 1
fi
echo "lintian reports nothing on $(basename "$deb")"
