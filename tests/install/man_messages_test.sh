#!/usr/bin/env bash
# Every message the programs can print appears, word for word, in the
# manual page of its program: the banners, the reasons of common/error.cpp
# and the texts of the programs' edges.
#
#   man_messages_test.sh <source dir>
set -euo pipefail

source_dir=$1
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
command -v man >/dev/null 2>&1 || fail "man is missing: install the Debian package man-db (apt-get install man-db)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wide enough that no phrase is broken across lines; plain ASCII quotes.
for page in rorerar zadero; do
    LC_ALL=C MANWIDTH=1000 man -l "$source_dir/man/$page.1" >"$work/$page.txt" 2>/dev/null ||
        fail "man -l man/$page.1 failed"
done

# messages <source file> <extended regex of a quoted message>: every match,
# without its quotes, a leading "%s: " and a trailing newline.
messages() {
    grep -oE "$2" "$source_dir/$1" | sed -E 's/^[^"]*"//; s/^%s: //; s/(\\n)?";?$//' || true
}

# check <page> <source file> <regex> [phrase to leave out]...: each message
# must be in the page. A pattern that matches nothing fails, so that the
# check cannot go quiet when the sources change.
check() {
    local page=$1 file=$2 pattern=$3 phrase found=0
    shift 3
    while IFS= read -r phrase; do
        found=$((found + 1))
        for left_out in "$@"; do [[ $phrase == "$left_out" ]] && continue 2; done
        grep -qF -- "$phrase" "$work/$page.txt" || fail "$page.1 does not tell the message \"$phrase\" of $file"
    done < <(messages "$file" "$pattern")
    ((found > 0)) || fail "found no message /$pattern/ in $file"
}

# The reasons of items. "no error" and the output failures, which are
# printed as "Could not open/write ...", never appear as such.
check rorerar common/error.cpp 'return "[^"]*";' \
    "no error" "unknown error" "could not open output" "could not write output"
check rorerar converter/cli.cpp '"rorerar v1\.0[34]: [^"\\]*(\\n)?"'
check rorerar converter/cli.cpp '"%s: what.s this\?(\\n)?"'
check zadero extractor/main.cpp '"zadero: [^"\\]*(\\n)?"'
check zadero extractor/zt_archive.cpp '"the archive ends [^"]*"'
for page in rorerar zadero; do
    for phrase in "Could not open" "Could not write" "usage:"; do
        grep -qF "$phrase" "$work/$page.txt" || fail "$page.1 does not tell the message \"$phrase ...\""
    done
done
echo "the manual pages tell every message"
