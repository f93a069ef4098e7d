#!/usr/bin/env bash
# The installed tree holds exactly the program and its desktop files, each of the right
# kind, and the files name one another consistently: install_tree.sh PREFIX VERSION
set -euo pipefail
prefix=$1 version=$2
id=org.corvane.Corvane
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

expected="bin/corvane
share/applications/$id.desktop
share/doc/corvane/changelog.gz
share/doc/corvane/copyright
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/64x64/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/lintian/overrides/corvane
share/man/man1/corvane.1.gz
share/metainfo/$id.metainfo.xml"
actual=$(cd "$prefix" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    fail "installed files differ from the expected ones (< expected, > installed):"
    diff <(echo "$expected") <(echo "$actual") >&2 || true
fi

# What each file is, as file(1) sees its content.
kind_of() { file -b "$prefix/$1" 2>/dev/null || echo "missing"; }
expect_kind() {
    local path=$1 pattern=$2 kind
    kind=$(kind_of "$path")
    [[ $kind == $pattern ]] || fail "$path is '$kind', expected '$pattern'"
}
expect_kind bin/corvane "ELF *executable*"
for size in 48 64 128 256; do
    expect_kind "share/icons/hicolor/${size}x${size}/apps/$id.png" \
        "PNG image data, $size x $size, 8-bit/color RGBA*"
done
expect_kind "share/icons/hicolor/scalable/apps/$id.svg" "SVG Scalable Vector Graphics image*"
expect_kind share/man/man1/corvane.1.gz "gzip compressed data*"
expect_kind share/doc/corvane/changelog.gz "gzip compressed data, max compression*"
# The changelog's latest entry is this version's.
latest=$(gzip -dc "$prefix/share/doc/corvane/changelog.gz" | head -n 1)
[[ $latest == "corvane ($version) "* ]] || fail "the changelog's latest entry is '$latest', not $version"
expect_kind "share/metainfo/$id.metainfo.xml" "XML 1.0 document*"

# Only the program may be executable; nothing may be writable by others.
modes=$(cd "$prefix" && find . ! -type d -printf '%m %P\n' | LC_ALL=C sort)
while read -r mode path; do
    want=644
    [ "$path" = bin/corvane ] && want=755
    [ "$mode" = "$want" ] || fail "$path has mode $mode, expected $want"
done <<<"$modes"

# The desktop entry starts the installed program and shows the installed icon; the
# metainfo launches that entry.
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_line=$(entry Exec)
[ "$exec_line" = corvane ] || fail "Exec is '$exec_line'; the program takes no arguments"
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec names '${exec_line%% *}', not in bin/"
icon=$(entry Icon)
[ "$icon" = "$id" ] || fail "Icon is '$icon', the icons are installed as $id"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$id.desktop" ] || fail "metainfo launches '$launchable', not $id.desktop"
component_id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$component_id" = "$id" ] || fail "metainfo id is '$component_id', not $id"

# Every place that names a release names this one.
latest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$latest" = "$version" ] || fail "the newest metainfo release is '$latest', not $version"
title=$(zcat "$prefix/share/man/man1/corvane.1.gz" | sed -n 's/^\.TH .*"Corvane \([^"]*\)".*/\1/p')
[ "$title" = "$version" ] || fail "the manual page is of version '$title', not $version"

exit $status
