#!/usr/bin/env bash
# The installed desktop entry passes desktop-file-validate without a single remark:
# desktop_entry.sh PREFIX
set -euo pipefail
report=$(desktop-file-validate "$1/share/applications/org.corvane.Corvane.desktop" 2>&1) || {
    echo "$report" >&2
    exit 1
}
if [ -n "$report" ]; then
    echo "$report" >&2
    exit 1
fi
