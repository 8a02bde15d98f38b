#!/usr/bin/env bash
# Installs the kit into a temporary prefix, runs the installed programs on
# the bundled samples (their outputs must equal those of the programs in the
# build tree), renders every installed manual page with man -l, and builds
# the C example against the installed library in each of the three ways the
# README names; its pictures must be those of the programs' BMP files.
#
#   install_test.sh <build dir> <configuration> <samples dir> <source dir> <python module: ON|OFF> [C flags]
#
# The C flags are those the library was built with that a program linked
# against it needs too (the sanitizers'); a static link is not tried then.
set -euo pipefail

build_dir=$1
config=$2
samples=$3
source_dir=$4
python_module=$5
c_flags=${6:-}

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

need() {
    command -v "$1" >/dev/null 2>&1 || fail "$1 is missing: install the Debian package $2 (apt-get install $2)"
}
need man man-db
need nroff groff-base
need cmp diffutils
need cc gcc
need pkg-config pkg-config
[[ -x /usr/bin/python3 ]] || fail "/usr/bin/python3 is missing: install the Debian package python3"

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

compgen -G "$prefix/share/man/man3/rorerar.3*" >/dev/null || fail "share/man/man3/rorerar.3 was not installed"

# Every page renders without a warning and names its program, or its
# library.
for page in "$man_dir"/*.1* "$prefix"/share/man/man3/rorerar.3*; do
    name=$(basename "$page"); name=${name%%.[13]*}
    status=0
    LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >"$work/page" 2>"$work/err" || status=$?
    [[ $status -eq 0 ]] || fail "man -l $page exited with $status: $(cat "$work/err")"
    [[ ! -s $work/err ]] || fail "man -l $page warned: $(cat "$work/err")"
    grep -q '^NAME' "$work/page" || fail "$page has no NAME section"
    case $page in
    */man3/*) grep -qE '^ +#include <rorerar\.h>$' "$work/page" || fail "the synopsis of $page names no header" ;;
    *) grep -qE "^ +$name \[options\] (-o dir )?[a-z]+\.\.\.\$" "$work/page" || fail "the synopsis of $page does not name $name" ;;
    esac
done

# The library: header, shared library under its SONAME, static library,
# pkg-config file, CMake package, the license in Debian's form.
pc=$(find "$prefix" -name rorerar.pc)
[[ -n $pc ]] || fail "no rorerar.pc was installed"
libdir=$(dirname "$(dirname "$pc")")
for file in include/rorerar.h "${libdir#"$prefix"/}/librorerar.a" "${libdir#"$prefix"/}/librorerar.so" \
    "${libdir#"$prefix"/}/cmake/rorerar/rorerarConfig.cmake" share/doc/rorerar-kit/copyright; do
    [[ -e $prefix/$file ]] || fail "$file was not installed"
done
soname=$(objdump -p "$libdir/librorerar.so" | awk '$1 == "SONAME" { print $2 }')
[[ $soname == librorerar.so.[0-9]* && -e $libdir/$soname ]] || fail "librorerar.so has the SONAME '$soname', which was not installed"
exported=$(nm -D --defined-only "$libdir/librorerar.so" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }' | sed 's/@.*//')
others=$(grep -v '^rorerar_' <<<"$exported" || true)
[[ -z $others ]] || fail "librorerar.so exports more than its interface: $others"
grep -q '^rorerar_decode$' <<<"$exported" || fail "librorerar.so does not export rorerar_decode"
# The static library defines the same, beside the C++ runtime's weak copies
# of its templates (of std and __gnu_cxx) and their functions' statics (GNU
# unique, "u", such as std::to_string's table of digits) and inline
# variables (std::piecewise_construct, where the build does not optimise it
# away): none of the kit's own symbols, a function's static included, can
# meet a program's.
std_static='^_Z(ZN)?(St|9__gnu_cxx)'
static_defined=$(nm -g --defined-only "$libdir/librorerar.a" |
    awk -v std="$std_static" 'NF == 3 && $2 !~ /^[WV]$/ && !($2 == "u" && $3 ~ std) { print $3 }')
others=$(grep -v '^rorerar_' <<<"$static_defined" || true)
[[ -z $others ]] || fail "librorerar.a defines more than its interface: $(head -n 5 <<<"$others")"
static_weak=$(nm -g --defined-only "$libdir/librorerar.a" | awk 'NF == 3 && $2 ~ /^[WV]$/ { print $3 }')
others=$(grep -vE '^_Z(N|NK)?(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)|^_Z(TI|TS|TV|TT|GV)N?(St|9__gnu_cxx)' <<<"$static_weak" || true)
[[ -z $others ]] || fail "librorerar.a defines weak symbols of its own: $(head -n 5 <<<"$others")"
diff <(sort <<<"$static_defined") <(sort <<<"$exported") >&2 ||
    fail "librorerar.a and librorerar.so define other functions"
# The CMake package names no path of the machine it was built on.
if grep -rlE "$prefix|$build_dir|/usr/lib/|/usr/include" "$libdir/cmake/rorerar" >"$work/paths"; then
    fail "the CMake package names absolute paths in $(cat "$work/paths")"
fi
if [[ $python_module == ON ]]; then
    compgen -G "$prefix/lib/python3/dist-packages/rorerar/_rorerar*.so" >/dev/null ||
        fail "the Python module was not installed under lib/python3/dist-packages/rorerar"
fi

# The C example, built the three ways: pkg-config against the shared and the
# static library, and CMake's find_package.
example=$source_dir/examples/c
mkdir "$work/c"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046,SC2086
cc $c_flags -o "$work/c/convert_pkg_config" "$example/convert.c" $(pkg-config --cflags --libs rorerar) \
    -Wl,-rpath,"$libdir" 2>"$work/err" || fail "cc with pkg-config failed: $(cat "$work/err")"
converters=(convert_pkg_config)
if [[ -z $c_flags ]]; then
    # shellcheck disable=SC2046
    cc -static -o "$work/c/convert_static" "$example/convert.c" $(pkg-config --cflags --static --libs rorerar) \
        2>"$work/err" || fail "cc -static with pkg-config --static failed: $(cat "$work/err")"
    converters+=(convert_static)
fi
# A C program that defines, as globals, the names of every symbol of the
# kit's code that librorerar.a holds (local ones): linked statically, it
# meets none of them and decodes the sample.
if [[ -z $c_flags ]]; then
    mkdir "$work/names"
    nm --defined-only "$libdir/librorerar.a" | awk 'NF == 3 && $3 ~ /^_Z[A-Za-z0-9_]*3kit[A-Za-z0-9_]*$/ { print $3 }' |
        sort -u | sed 's/.*/NAME(&)/' >"$work/names/names.inc"
    grep -q 'BlockReuse4mine' "$work/names/names.inc" || fail "nm found none of the kit's names in librorerar.a"
    # shellcheck disable=SC2046
    cc -static -I"$work/names" -o "$work/c/same_names" "$source_dir/tests/install/same_names.c" \
        $(pkg-config --cflags --static --libs rorerar) 2>"$work/err" ||
        fail "a C program with the kit's names does not link with librorerar.a: $(head -n 5 "$work/err")"
    "$work/c/same_names" "$samples/sample.hg3" 2>"$work/err" ||
        fail "a C program with the kit's names failed: $(cat "$work/err")"
fi
# From a copy of the installation moved elsewhere: the packages are
# relocatable.
moved=$work/moved
cp -a "$prefix" "$moved"
cmake -S "$example" -B "$work/c/cmake" -DCMAKE_PREFIX_PATH="$moved" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$c_flags" >"$work/cmake.log" 2>&1 && cmake --build "$work/c/cmake" >>"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log" >&2; fail "the C example did not build with find_package(rorerar CONFIG)"; }
cp "$work/c/cmake/convert" "$work/c/convert_cmake"
converters+=(convert_cmake)
if [[ -z $c_flags ]]; then
    cp "$work/c/cmake/convert_static" "$work/c/convert_cmake_static"
    converters+=(convert_cmake_static)
fi

# The README's C example, as a newcomer would paste it into a program:
# warning-free, and checking every result, also on a container of no items
# (the leading block alone), where it must name the missing item.
readme_c=$work/c/readme.c
{
    printf '#include <rorerar.h>\n#include <stdio.h>\n#include <stdlib.h>\nint main(void)\n{\n'
    awk '/^### C$/ { in_c = 1 } in_c && /^    rorerar_image\* image;$/ { code = 1 } code { print } code && /^    }$/ { exit }' \
        "$source_dir/README.md"
    printf '    return 0;\n}\n'
} >"$readme_c"
grep -q rorerar_decode_pixels "$readme_c" || fail "no C example found in README.md"
# shellcheck disable=SC2046,SC2086
cc $c_flags -std=c99 -Wall -Wextra -Werror -o "$work/c/readme" "$readme_c" $(pkg-config --cflags --libs rorerar) \
    -Wl,-rpath,"$libdir" 2>"$work/err" || fail "the README's C example does not build: $(cat "$work/err")"
mkdir "$work/readme" && cp "$samples/sample.hg3" "$work/readme/ev01.hg3"
(cd "$work/readme" && "$work/c/readme") 2>"$work/err" || fail "the README's C example failed: $(cat "$work/err")"
[[ ! -s $work/err ]] || fail "the README's C example reported on the sample: $(cat "$work/err")"
head -c 20 "$samples/sample.hg3" >"$work/readme/ev01.hg3"
(cd "$work/readme" && "$work/c/readme") 2>"$work/err" || fail "the README's C example failed: $(cat "$work/err")"
[[ $(cat "$work/err") == "ev01.hg3: item 0: no such item" ]] ||
    fail "the README's C example on a container of no items said: $(cat "$work/err")"

# Each converter's outputs for the sample, in both editions, against the
# programs' files: "<example output> <program output>" pairs.
pairs_1_04=(sample.hg3.0.0.pam sample+x8y4.bmp sample.hg3.0.1.pgm sample+001+x8y4.bmp
    sample.hg3.0.2.png sample+002+x8y4.png sample.hg3.1.0.ppm sample+001+000.bmp)
pairs_1_03=(sample.hg3.0.0.pam sample.bmp sample.hg3.0.1.pgm sample+001.bmp
    sample.hg3.0.2.png sample+002.png sample.hg3.1.0.ppm sample+001+000.bmp)
for edition in 1.04 1.03; do
    programs_dir=$work/programs-$edition
    mkdir "$programs_dir" && cp "$samples/sample.hg3" "$programs_dir/"
    program=rorerar
    [[ $edition == 1.03 ]] && program=rorerar-1.03
    (cd "$programs_dir" && "$prefix/bin/$program" sample.hg3) || fail "$program on sample.hg3 failed"
    if [[ $edition == 1.03 ]]; then pairs=("${pairs_1_03[@]}"); option=(-1.03); else pairs=("${pairs_1_04[@]}"); option=(); fi
    for converter in "${converters[@]}"; do
        dir=$work/$converter-$edition
        mkdir "$dir" && cp "$samples/sample.hg3" "$dir/"
        (cd "$dir" && "$work/c/$converter" "${option[@]}" sample.hg3) 2>"$work/err" ||
            fail "$converter ${option[*]} on sample.hg3 failed: $(cat "$work/err")"
        arguments=()
        for ((i = 0; i < ${#pairs[@]}; i += 2)); do
            arguments+=("$dir/${pairs[i]}" "$programs_dir/${pairs[i + 1]}")
        done
        /usr/bin/python3 "$source_dir/tests/install/same_pixels.py" "${arguments[@]}" ||
            fail "$converter (edition $edition) wrote other pictures than $program"
        count=$(find "$dir" -type f | wc -l)
        ((count == ${#pairs[@]} / 2 + 1)) || fail "$converter (edition $edition) wrote $((count - 1)) files, not $((${#pairs[@]} / 2))"
    done
done

echo "installed into $prefix: ${programs[*]}, their manual pages and the library (${converters[*]}) work"
