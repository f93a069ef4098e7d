#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [--target TARGET] [cmake options...]
# The options of every call apply: when they differ from those the tree was configured
# with, it is configured afresh with these alone (cmake --fresh), so that no option of an
# earlier call lingers in its cache. A tree whose options are unchanged is only built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
target=()
if [ "${1:-}" = --target ]; then
    target=(--target "$2")
    shift 2
fi
stamp=$dir/corvane-configure-options
wanted=$(printf '%s\n' "$top" "$@")
if [ ! -f "$dir/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
    fresh=()
    [ -f "$dir/CMakeCache.txt" ] && fresh=(--fresh)
    rm -f "$stamp"
    cmake "${fresh[@]}" -S "$top" -B "$dir" -G Ninja "$@"
    printf '%s\n' "$wanted" >"$stamp"
fi
cmake --build "$dir" "${target[@]}"
