#!/usr/bin/env bash
# The installed AppStream metainfo validates, alone and together with the desktop entry
# and icons beside it: metainfo.sh PREFIX
set -euo pipefail
prefix=$1
appstreamcli validate --no-net --strict "$prefix/share/metainfo/org.corvane.Corvane.metainfo.xml"
appstreamcli validate-tree --no-net "$prefix"
