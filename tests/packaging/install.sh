#!/usr/bin/env bash
# Installs the build tree into a scratch root: install.sh CMAKE BUILD ROOT
# The tree lands in ROOT/prefix. Through DESTDIR an absolute destination lands under ROOT
# as well, beside the prefix, instead of in the system itself; it is reported here.
set -euo pipefail
cmake=$1 build=$2 root=$3

rm -rf "$root"
DESTDIR=$root "$cmake" --install "$build" --prefix /prefix

outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name prefix)
if [ -n "$outside" ]; then
    echo "FAIL: installed outside the prefix, at an absolute destination:" >&2
    (cd "$root" && find $outside ! -type d) >&2
    exit 1
fi
