#!/usr/bin/env bash
# Installs the kit into a temporary prefix, runs the installed programs on
# the bundled samples (their outputs must equal those of the programs in the
# build tree) and renders every installed manual page with man -l.
#
#   install_test.sh <build dir> <configuration> <samples dir>
set -euo pipefail

build_dir=$1
config=$2
samples=$3

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

need() {
    command -v "$1" >/dev/null 2>&1 || fail "$1 is missing: install the Debian package $2 (apt-get install $2)"
}
need man man-db
need nroff groff-base
need cmp diffutils

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr

if ! cmake --install "$build_dir" ${config:+--config "$config"} --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install into $prefix failed"
fi

programs=(rorerar rorerar-1.03 zadero)
for program in "${programs[@]}"; do
    [[ -x $prefix/bin/$program ]] || fail "bin/$program was not installed"
done
man_dir=$prefix/share/man/man1
for page in rorerar rorerar-1.03 zadero; do
    compgen -G "$man_dir/$page.1*" >/dev/null || fail "share/man/man1/$page.1 was not installed"
done

# The programs' edges: a wrong argument count gives the usage line with the
# installed path and status 255.
for program in "${programs[@]}"; do
    status=0
    "$prefix/bin/$program" >"$work/out" 2>"$work/err" || status=$?
    [[ $status -eq 255 ]] || fail "$program without an argument exited with $status, not 255"
    grep -q "^usage: $prefix/bin/$program <input\." "$work/err" || fail "$program printed no usage line: $(cat "$work/err")"
done

# Each installed program converts its sample as the built one does.
sample_for() { case $1 in zadero) echo sample.zt ;; *) echo sample.hg3 ;; esac; }
for program in "${programs[@]}"; do
    sample=$samples/$(sample_for "$program")
    [[ -f $sample ]] || fail "the bundled sample $sample is missing"
    for side in installed built; do
        mkdir -p "$work/$program/$side"
        cp "$sample" "$work/$program/$side/"
    done
    binary=$(dirname "$(readlink -f "$build_dir/CMakeCache.txt")")/bin/$program
    [[ -x $binary ]] || fail "the built $binary is missing"
    for side in installed built; do
        run=$prefix/bin/$program
        [[ $side == built ]] && run=$binary
        status=0
        (cd "$work/$program/$side" && "$run" "$(basename "$sample")") 2>"$work/err" || status=$?
        [[ $status -eq 0 && ! -s $work/err ]] || fail "$side $program on $(basename "$sample") exited with $status: $(cat "$work/err")"
    done
    count=$(find "$work/$program/installed" -type f | wc -l)
    ((count > 1)) || fail "installed $program wrote nothing for $(basename "$sample")"
    diff -r "$work/$program/installed" "$work/$program/built" >&2 ||
        fail "installed $program wrote other files than the built one"
done

# Every page renders without a warning and names its program.
for page in "$man_dir"/*.1*; do
    name=$(basename "$page"); name=${name%%.1*}
    status=0
    LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >"$work/page" 2>"$work/err" || status=$?
    [[ $status -eq 0 ]] || fail "man -l $page exited with $status: $(cat "$work/err")"
    [[ ! -s $work/err ]] || fail "man -l $page warned: $(cat "$work/err")"
    grep -q '^NAME' "$work/page" || fail "$page has no NAME section"
    grep -qE "^ +$name [a-z]+\$" "$work/page" || fail "the synopsis of $page does not name $name"
done

echo "installed into $prefix: ${programs[*]} and their manual pages work"
