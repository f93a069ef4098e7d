#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the wizard.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$top/build/app/corvane" "$@"
