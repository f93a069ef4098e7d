#!/usr/bin/env bash
# The installed manual page renders without a warning, and its NAME line has the form
# that whatis and apropos index: man_page.sh PREFIX
set -euo pipefail
page=$1/share/man/man1/corvane.1.gz
status=0

warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "FAIL: groff warns:" >&2
    echo "$warnings" >&2
    status=1
fi

name_line=$(zcat "$page" | sed -n '/^\.SH NAME$/{n;p;q}')
whatis_form='^corvane \\- [^ ]'
if ! [[ $name_line =~ $whatis_form ]]; then
    echo "FAIL: the line after .SH NAME is '$name_line', not 'corvane \\- summary'" >&2
    status=1
fi
exit $status
