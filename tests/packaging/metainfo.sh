#!/usr/bin/env bash
# The installed AppStream metainfo validates, alone and together with the desktop entry
# and icons beside it: metainfo.sh PREFIX
set -euo pipefail
prefix=$1
metainfo=$prefix/share/metainfo/org.corvane.Corvane.metainfo.xml

# What AppStream 1.0 (Debian 13) asks for beyond 0.16 (Debian 12), and why it is not given:
# Corvane has no web site, and an invented address would send users somewhere false; the
# developer is named by <developer_name>, the form that 0.16 reads (it does not know
# <developer>), which 1.0 reads too and only notes as the older form. Where appstreamcli
# does not know a tag, it does not ask for it.
overrides=()
for tag in url-homepage-missing developer-name-tag-deprecated developer-info-missing; do
    answer=$(appstreamcli validate --no-net "--override=$tag=pedantic" "$metainfo" 2>&1 || true)
    if [[ $answer != *"issue tag '$tag' is not recognized"* ]]; then
        overrides+=("$tag=pedantic")
    fi
done
# One --override with every tag: of several, appstreamcli heeds only the last.
override=()
if [ ${#overrides[@]} -gt 0 ]; then
    override=("--override=$(
        IFS=,
        echo "${overrides[*]}"
    )")
fi
appstreamcli validate --no-net --strict "${override[@]}" "$metainfo"
appstreamcli validate-tree --no-net "${override[@]}" "$prefix"
