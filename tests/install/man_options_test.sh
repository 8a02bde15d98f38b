#!/usr/bin/env bash
# Every option that a program's --help lists is in its manual page and in
# README.md, and every option that the page's OPTIONS section lists is one
# that the program accepts, so that the three stay the same.
#
#   man_options_test.sh <source dir> <program path>...
set -euo pipefail

source_dir=$1
shift
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
command -v man >/dev/null 2>&1 || fail "man is missing: install the Debian package man-db (apt-get install man-db)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tr '\n' ' ' <"$source_dir/README.md" >"$work/README.txt"

for program in "$@"; do
    name=$(basename "$program")
    page=${name%-1.03} # one page for both editions
    LC_ALL=C MANWIDTH=1000 man -l "$source_dir/man/$page.1" >"$work/$page.txt" 2>/dev/null ||
        fail "man -l man/$page.1 failed"

    # The options of --help: the words that begin with "-" on its lines of options.
    "$program" --help >"$work/help.txt" || fail "$name --help failed"
    mapfile -t offered < <(grep -E '^  +-' "$work/help.txt" | sed -E 's/^ +//; s/  .*$//; s/ [A-Z]+//g' |
        grep -oE -- '--?[a-z][a-z-]*' | sort -u)
    ((${#offered[@]} >= 6)) || fail "$name --help lists only ${#offered[@]} options"
    for option in "${offered[@]}"; do
        for document in "$page" README; do
            grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" "$work/$document.txt" ||
                fail "$document does not tell the option $option of $name"
        done
    done

    # The tags of the page's OPTIONS section ("-o dir, --output-dir dir",
    # "--png" before its text), each option tried with a value where the
    # tag shows one, and with --version: a valid command line then prints the
# version (or the help) and nothing on the standard error stream.
    sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/$page.txt" | grep -E '^ {7}-' |
        sed -E 's/^ +//; s/  .*$//; s/, /\n/g' >"$work/tags.txt"
    listed=0
    while read -r option value; do
        [[ $option == -- ]] && continue
        listed=$((listed + 1))
        arguments=("$option")
        [[ -z ${value:-} ]] || arguments+=(1)
        "$program" "${arguments[@]}" --version >"$work/out.txt" 2>"$work/err.txt" && [[ ! -s $work/err.txt ]] ||
            fail "$name does not accept the option $option that man/$page.1 lists: $(cat "$work/err.txt")"
    done <"$work/tags.txt"
    ((listed >= 5)) || fail "found only $listed options in the OPTIONS section of man/$page.1"
done
echo "--help, the manual pages and the README tell the same options"
