#!/usr/bin/env bash
# Fails when a CMake file of the repository differs from what cmake-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake')
status=0
for file in "${files[@]}"; do
    if ! cmake-format --check "$file"; then
        echo "$file: not as .cmake-format.py lays it out (cmake-format -i $file)" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "${#files[@]} files formatted as .cmake-format.py says"
exit $status
