#!/usr/bin/env bash
# Builds the Debian package with CPack from the build tree and checks its name, its
# control fields and that it holds what cmake --install installs:
# deb.sh CPACK BUILD OUTDIR PREFIX VERSION
set -euo pipefail
cpack=$1 build=$2 out=$3 prefix=$4 version=$5
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

rm -rf "$out"
(cd "$build" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out")

arch=$(dpkg --print-architecture)
deb=$out/corvane_${version}_${arch}.deb
made=$(cd "$out" && ls -- *.deb)
if [ "$made" != "corvane_${version}_${arch}.deb" ]; then
    echo "FAIL: CPack made '$made', expected corvane_${version}_${arch}.deb" >&2
    exit 1
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = corvane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
    fail "Maintainer '$(field Maintainer)' is not 'name <address>'"
depends=$(field Depends)
# Debian 13 renamed the libraries whose interface holds a time_t (libqt6core6t64): either
# name is the library.
for library in libc6 libstdc++6 libacl1 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    found=false
    for name in "$library" "${library}t64"; do
        if [[ ", $depends," == *", $name "[\(,]* || ", $depends," == *", $name,"* ]]; then
            found=true
        fi
    done
    $found || fail "Depends '$depends' lacks $library"
done
for recommended in qt6-wayland qt6-translations-l10n; do
    [[ ", $(field Recommends)," == *", $recommended,"* ]] ||
        fail "Recommends '$(field Recommends)' lacks $recommended"
done
description=$(field Description)
summary=${description%%$'\n'*}
[ -n "$summary" ] && [ "$summary" != "$description" ] ||
    fail "Description needs a summary line and a long description: '$description'"

# The files: the same paths, kinds and modes as the installed tree, all owned by root.
listing=$(dpkg-deb -c "$deb")
owners=$(awk '{print $2}' <<<"$listing" | sort -u)
[ "$owners" = root/root ] || fail "package entries are owned by '$owners', not root/root"
in_package=$(awk '$1 !~ /^d/ {print $1, $6}' <<<"$listing" | LC_ALL=C sort)
installed=$(cd "$prefix" && find . ! -type d -printf '%M ./usr/%P\n' | LC_ALL=C sort)
if [ "$in_package" != "$installed" ]; then
    fail "package and install tree differ (< package, > installed):"
    diff <(echo "$in_package") <(echo "$installed") >&2 || true
fi

# The same content, but for the program, which the package ships stripped.
root=$out/root
dpkg-deb -x "$deb" "$root"
while IFS= read -r path; do
    if [ "$path" = bin/corvane ]; then
        [[ $(file -b "$root/usr/$path") == *", stripped"* ]] || fail "usr/bin/corvane is not stripped"
    else
        cmp -s "$prefix/$path" "$root/usr/$path" || fail "usr/$path differs from the installed file"
    fi
done < <(cd "$prefix" && find . ! -type d -printf '%P\n')

exit $status
