#!/usr/bin/env bash
# The run command: installs what building and running need, builds the program alone (no
# tests, benchmarks or fuzz targets) in a tree of its own, and starts the wizard.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" run
"$top/scripts/build.sh" "$top/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF
exec "$top/build-run/app/corvane" "$@"
