#!/usr/bin/env bash
# Every message the programs can print appears, word for word, in the
# manual page of its program and in README.md: the banners (in the pages),
# the reasons of base/error.h and the texts of the programs' edges. And
# the other way round: every reason that a page or the README lists is one
# that the programs print, so that the three stay the same.
#
#   man_messages_test.sh <source dir>
set -euo pipefail

source_dir=$1
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
command -v man >/dev/null 2>&1 || fail "man is missing: install the Debian package man-db (apt-get install man-db)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wide enough that no phrase is broken across lines; plain ASCII quotes.
for page in rorerar zadero rorerar-pack zadero-pack; do
    LC_ALL=C MANWIDTH=1000 man -l "$source_dir/man/$page.1" >"$work/$page.txt" 2>/dev/null ||
        fail "man -l man/$page.1 failed"
done
# The README as one line, so that a phrase may wrap anywhere.
tr '\n' ' ' <"$source_dir/README.md" | tr -s ' ' >"$work/README.txt"

# messages <source file> <extended regex of a quoted message>: every match,
# without its quotes, a leading "%s: " and a trailing newline.
messages() {
    grep -oE "$2" "$source_dir/$1" | sed -E 's/^[^"]*"//; s/^%s: //; s/(\\n)?";?$//' || true
}

# The programs' phrases of the errors: the fifth column of every row of
# KIT_ERRORS in base/error.h (a row may go on over a second line), where
# it is a phrase and not nullptr.
reasons() {
    sed -n '/^#define KIT_ERRORS/,/^$/p' "$source_dir/base/error.h" | sed 's/\\$//' | tr -d '\n' |
        grep -oE 'X\([a-z_]+, *[A-Z_]+, *[a-z_]+, *(nullptr|"[a-z]+"), *"[^"]*"' | sed -E 's/.*"([^"]*)"$/\1/' || true
}

# check <document> <source file> [phrase to leave out]... < messages: each
# message must be in the document (rorerar, zadero or README). No message at
# all fails, so that the check cannot go quiet when the sources change.
check() {
    local document=$1 file=$2 phrase found=0
    shift 2
    while IFS= read -r phrase; do
        found=$((found + 1))
        for left_out in "$@"; do [[ $phrase == "$left_out" ]] && continue 2; done
        grep -qF -- "$phrase" "$work/$document.txt" || fail "$document does not tell the message \"$phrase\" of $file"
    done
    ((found > 0)) || fail "found no message in $file"
}

# The reasons of items. "no error" and the failures of files, which are
# printed as "Could not open/write/replace/read ...", never appear as such; the
# archive's reasons only zadero prints.
not_printed=("no error" "unknown error" "could not open output" "could not write output" "could not replace output"
    "could not read input")
archive_reasons() { reasons | grep '^the archive ends' || true; }
# The reasons of repacking only the repacking programs print.
repack_reasons() { reasons | grep -E 'not (repacked|added)$' || true; }
check README base/error.h "${not_printed[@]}" < <(reasons)
mapfile -t repacking < <(repack_reasons)
check rorerar base/error.h "${not_printed[@]}" "$(archive_reasons)" "${repacking[@]}" < <(reasons)
check rorerar-pack base/error.h < <(repack_reasons)
check rorerar-pack repack/pack_cli.cpp < <(messages repack/pack_cli.cpp '"rorerar-pack: [^"\\]*(\\n)?"')
check zadero-pack repack/pack_cli.cpp < <(messages repack/pack_cli.cpp '"zadero-pack: [^"\\]*(\\n)?"')
check rorerar containers/edition.cpp < <(messages containers/edition.cpp '"rorerar v1\.0[34]: [^"\\]*(\\n)?"')
check zadero extractor/cli.cpp < <(messages extractor/cli.cpp '"zadero: [^"\\]*(\\n)?"')
for document in zadero README; do
    check "$document" base/error.h < <(archive_reasons)
done
# The verbs of the failures of files, "Could not <verb> <path> (<reason>)":
# the fourth column of the rows of KIT_ERRORS where it is not nullptr.
verbs() {
    sed -n '/^#define KIT_ERRORS/,/^$/p' "$source_dir/base/error.h" | sed 's/\\$//' | tr -d '\n' |
        grep -oE 'X\([a-z_]+, *[A-Z_]+, *[a-z_]+, *"[a-z]+"' | sed -E 's/.*"([a-z]+)"$/\1/' | sort -u || true
}
verbs >"$work/verbs.txt"
(($(wc -l <"$work/verbs.txt") > 2)) || fail "found no verbs of the failures of files in base/error.h"
for document in rorerar zadero README; do
    while IFS= read -r verb; do
        grep -qF "Could not $verb " "$work/$document.txt" ||
            fail "$document does not tell the message \"Could not $verb ...\""
    done <"$work/verbs.txt"
    for phrase in "not a regular file" "usage:"; do
        grep -qF "$phrase" "$work/$document.txt" || fail "$document does not tell the message \"$phrase ...\""
    done
    # And back: every failure of a file that the document tells is one that
    # the programs print.
    grep -oE 'Could not [a-z]+' "$work/$document.txt" | sort -u | while read -r _ _ verb; do
        grep -qxF "$verb" "$work/verbs.txt" || fail "$document tells \"Could not $verb ...\", which no program prints"
    done
done

# The other way round: every listed reason is printed by the code.
reasons >"$work/reasons.txt"
# listed <document> <file of listed reasons>: each must be a reason of the code.
listed() {
    local count=0 reason
    while IFS= read -r reason; do
        count=$((count + 1))
        grep -qxF -- "$reason" "$work/reasons.txt" || fail "$1 lists the reason \"$reason\", which no program prints"
    done <"$2"
    ((count > 2)) || fail "found no list of reasons in $1"
}
# The pages: the bold tag of every item of the list after "The reasons", up
# to the end of the list (.SH or .RE).
for page in rorerar zadero rorerar-pack zadero-pack; do
    sed -n '/^The reasons/,/^\.\(SH\|RE\)/p' "$source_dir/man/$page.1" |
        awk 'tag && /^\.B / { sub(/^\.B /, ""); gsub(/\\-/, "-"); print } { tag = /^\.(TP|TQ)$/ }' \
        >"$work/$page.listed"
    listed "man/$page.1" "$work/$page.listed"
done
# The README: the first cell of every row of its table of reasons.
sed -n '/^| reason | meaning |$/,/^$/p' "$source_dir/README.md" | sed -n 's/^| `\([^`]*\)` |.*/\1/p' \
    >"$work/README.listed"
listed README.md "$work/README.listed"
echo "the manual pages and the README tell every message"
