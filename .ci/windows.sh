#!/usr/bin/env bash
# The Windows build: the three programs cross-compiled with mingw-w64 and
# linked statically, then run under wine next to the Linux build on the same
# inputs. Both must write the same files, byte for byte, and print the same
# messages with the same exit status; the Windows programs must also take
# paths with backslashes, and a full Windows path as Explorer passes a file
# dropped on a program, several inputs, folders and an output folder, take
# names outside every ANSI code page (Japanese, an emoji), refuse inputs
# that are not files, replace what lies under an output's name, and wait
# for Enter only on a console of their own. Last, the zip for Windows users
# is packed.
#
#   .ci/windows.sh [Linux build dir [samples dir]]
#
# The Linux build dir (default: build) is configured when new and its three
# programs brought up to date; the samples dir (default: examples) holds
# sample.hg3 and sample.zt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

absolute() { [[ $1 == /* ]] && echo "$1" || echo "$root/$1"; }
linux_build=$(absolute "${1:-build}")
samples=$(absolute "${2:-examples}")
windows_build=$root/build-windows
jobs=$(nproc 2>/dev/null || echo 2)
((jobs <= 8)) || jobs=8

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
step() { printf '[%3ds] %s\n' $((SECONDS - started)) "$*"; }

# The cross compiler, zlib for it, and wine to run the result.
missing=()
# locales: the Japanese locale for wine, made in the work folder.
for package in g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 locales dpkg-dev; do
    [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
    step "installing ${missing[*]}"
    apt_log=$(mktemp)
    if ! { apt-get -o DPkg::Lock::Timeout=600 update -qq &&
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends "${missing[@]}"; } >"$apt_log" 2>&1; then
        cat "$apt_log" >&2
        fail "could not install ${missing[*]}"
    fi
    rm -f "$apt_log"
fi
wine=$(command -v wine64 || true)
[[ -n $wine ]] || { [[ -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64; } || wine=$(command -v wine || true)
[[ -n $wine ]] || fail "no wine64 found after installing the Debian package wine64"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

for sample in sample.hg3 sample.zt; do
    [[ -f $samples/$sample ]] || fail "the bundled sample $samples/$sample is missing"
done

step "libpng for Windows, from Debian's source package"
bash packaging/windows-libpng.sh "$windows_build/libpng"
step "building for Windows in build-windows"
cmake -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DPNG_LIBRARY="$windows_build/libpng/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$windows_build/libpng/include" >/dev/null
cmake --build "$windows_build" -j"$jobs" >/dev/null
programs=(rorerar rorerar-1.03 zadero)
pack_programs=(rorerar-pack zadero-pack)
for program in "${programs[@]}" "${pack_programs[@]}"; do
    exe=$windows_build/bin/$program.exe
    [[ -f $exe ]] || fail "$exe was not built"
    # Linked statically: nothing but what every Windows has.
    extra=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
        grep -viE '^(kernel32|msvcrt|user32|advapi32|shell32|ws2_32)\.dll$' || true)
    [[ -z $extra ]] || fail "$program.exe needs DLLs that a bare Windows lacks: $extra"
done

# The Linux programs from the same sources, brought up to date.
step "building the Linux programs in $linux_build"
[[ -f $linux_build/CMakeCache.txt ]] || cmake -S . -B "$linux_build" >/dev/null
cmake --build "$linux_build" -j"$jobs" --target "${programs[@]}" "${pack_programs[@]}" >/dev/null

work=$(mktemp -d)
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine reads the arguments it passes on, and the names of Unix files, in the
# locale's character set: UTF-8, so that names outside ASCII arrive whole.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE
cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
step "creating the wine prefix"
"$wine" wineboot --init >/dev/null 2>&1 || fail "wine could not create its prefix"

# A case runs in two copies of one directory of inputs, the Linux program in
# one, the Windows program in the other, from inside the directory.
new_case() {
    rm -rf "$work/case"
    mkdir -p "$work/case/linux" "$work/case/windows"
    local input
    for input; do cp "$input" "$work/case/linux/"; cp "$input" "$work/case/windows/"; done
}

# run <linux|windows> <program> <argument>...: status in $status, the
# messages in $work/case/<side>.err, with line ends and the program's own
# path (in the usage line) made comparable.
run() {
    local side=$1 program=$2
    shift 2
    local binary=$linux_build/bin/$program
    status=0
    if [[ $side == windows ]]; then
        (cd "$work/case/windows" && "$wine" "$windows_bin/$program.exe" "$@") \
            >"$work/case/windows.out" 2>"$work/case/windows.raw" </dev/null || status=$?
    else
        (cd "$work/case/linux" && "$binary" "$@") \
            >"$work/case/linux.out" 2>"$work/case/linux.raw" </dev/null || status=$?
    fi
    tr -d '\r' <"$work/case/$side.raw" | sed -E 's/^usage: .* (<input\.[a-z0-9]+>)$/usage: PROGRAM \1/' \
        >"$work/case/$side.err"
    [[ ! -s $work/case/$side.out ]] || fail "$program ($side) wrote to the standard output stream"
}

# same <label> <expected status> <program> <argument>...: both programs end
# with the expected status, print the same messages and write the same files.
same() {
    local label=$1 expected=$2 program=$3
    shift 3
    run linux "$program" "$@"
    local linux_status=$status
    run windows "$program" "$@"
    [[ $linux_status -eq $expected ]] || fail "$label: the Linux $program exited with $linux_status, not $expected"
    [[ $status -eq $expected ]] || fail "$label: $program.exe exited with $status, not $expected"
    diff -u "$work/case/linux.err" "$work/case/windows.err" >&2 || fail "$label: the messages differ"
    diff -r "$work/case/linux" "$work/case/windows" >&2 || fail "$label: the written files differ"
    printf '  ok  %s\n' "$label"
}

# in_folder <folder> <input>: a case whose input lies in a folder.
in_folder() {
    new_case
    mkdir -p "$work/case/linux/$1" "$work/case/windows/$1"
    cp "$2" "$work/case/linux/$1/"
    cp "$2" "$work/case/windows/$1/"
}

# beside <label>: after a run on each side with the same file under two
# spellings of its path, both wrote the same files and nothing was printed.
beside() {
    [[ $status -eq 0 && ! -s $work/case/windows.err ]] ||
        fail "$1: status $status: $(cat "$work/case/windows.err")"
    diff -r "$work/case/linux" "$work/case/windows" >&2 || fail "$1: the written files differ"
    (($(outputs windows) > 1)) || fail "$1: nothing was written"
    printf '  ok  %s\n' "$1"
}

# outputs <side>: the number of files in the side's directory.
outputs() { find "$work/case/$1" -type f | wc -l; }

step "running the Windows programs under wine"
windows_bin=$windows_build/bin
printf 'hello\n' >"$work/notes.txt"
head -c "$(($(stat -c %s "$samples/sample.hg3") / 2))" "$samples/sample.hg3" >"$work/cut.hg3"
head -c 300 "$samples/sample.zt" >"$work/cut.zt"

for program in "${programs[@]}"; do
    case $program in zadero) sample=sample.zt cut=cut.zt ;; *) sample=sample.hg3 cut=cut.hg3 ;; esac

    new_case
    same "$program without an argument: banner and usage" 255 "$program"
    grep -q '^usage: PROGRAM <input' "$work/case/windows.err" || fail "$program.exe printed no usage line"
    same "$program with an unknown option: what is wrong, banner and usage" 255 "$program" -x "$sample"
    grep -qx "unknown option \"-x\" (see $program --help)" "$work/case/windows.err" || fail "$program.exe did not name the unknown option"

    # Several inputs, as dropped onto the program at once, and a folder.
    new_case "$samples/$sample" "$work/$cut"
    cp "$samples/$sample" "$work/case/linux/copy.${sample#*.}"
    cp "$samples/$sample" "$work/case/windows/copy.${sample#*.}"
    same "$program converts three inputs of a run as on Linux" 255 "$program" "$sample" "$cut" "copy.${sample#*.}"
    same "$program with -j 2" 255 "$program" -j 2 "$sample" "$cut" "copy.${sample#*.}"
    in_folder "game/data" "$samples/$sample"
    same "$program converts a folder as on Linux" 0 "$program" game
    (($(outputs windows) > 2)) || fail "$program.exe wrote nothing for the folder"
    in_folder "game/data" "$samples/$sample"
    same "$program writes a folder under -o out as on Linux" 0 "$program" -o out game
    [[ -d $work/case/windows/out/data ]] || fail "$program.exe wrote nothing under out/data"
    # Names that differ only in case clash on Windows alone.
    in_folder sub "$samples/$sample"
    mkdir "$work/case/windows/SUB2"
    cp "$samples/$sample" "$work/case/windows/SUB2/${sample^^}"
    run windows "$program" -o out "sub\\$sample" "SUB2\\${sample^^}"
    [[ $status -eq 255 ]] &&
        grep -qxF "SUB2\\${sample^^}: same output names as sub\\$sample; not converted" "$work/case/windows.err" ||
        fail "$program.exe with names that differ in case: status $status: $(cat "$work/case/windows.err")"
    printf '  ok  %s\n' "$program.exe refuses an input whose outputs differ from another's only in case"

    new_case
    same "$program on a missing file" 255 "$program" "missing.${sample#*.}"
    grep -qx "Could not open missing.${sample#*.} (No such file or directory)" "$work/case/windows.err" ||
        fail "$program.exe on a missing file said: $(cat "$work/case/windows.err")"

    new_case "$samples/$sample"
    same "$program converts $sample as on Linux" 0 "$program" "$sample"
    (($(outputs windows) > 1)) || fail "$program.exe wrote nothing for $sample"
    [[ ! -s $work/case/windows.err ]] || fail "$program.exe printed on a clean run"

    new_case "$work/$cut"
    same "$program reports a cut $sample as on Linux" 255 "$program" "$cut"

    # Paths with either separator: the outputs land beside the input.
    for path in "sub/$sample" "sub\\$sample"; do
        in_folder sub "$samples/$sample"
        run linux "$program" "sub/$sample"
        run windows "$program" "$path"
        beside "$program takes $path, outputs beside it"
    done

    # Explorer passes a dropped file as its full path, drive letter and all.
    in_folder "My Games" "$samples/$sample"
    run linux "$program" "My Games/$sample"
    dropped=$("$wine" winepath -w "$work/case/windows/My Games/$sample" 2>/dev/null | tr -d '\r')
    [[ $dropped == [A-Z]:\\* ]] || fail "winepath gave no Windows path for $sample: $dropped"
    run windows "$program" "$dropped"
    beside "$program takes a dropped file's full path ${dropped%%\\*}\\...\\My Games\\$sample"

    new_case
    run windows "$program" "sub\\missing.${sample#*.}"
    grep -qx "Could not open sub\\\\missing.${sample#*.} (No such file or directory)" "$work/case/windows.err" ||
        fail "$program.exe on sub\\missing.${sample#*.} said: $(cat "$work/case/windows.err")"
    printf '  ok  %s\n' "$program names a missing sub\\missing.${sample#*.} as given"
done

for program in rorerar rorerar-1.03; do
    new_case "$work/notes.txt"
    same "$program on a file of another kind" 255 "$program" notes.txt
    grep -qx "notes.txt: what's this?" "$work/case/windows.err" || fail "$program.exe on notes.txt said: $(cat "$work/case/windows.err")"
done

step "inputs that are not files, outputs that replace what is under their names"
for program in "${programs[@]}"; do
    case $program in zadero) sample=sample.zt ;; *) sample=sample.hg3 ;; esac

    # A folder stands for the files below it, a device for none.
    new_case
    mkdir "$work/case/linux/folder" "$work/case/windows/folder"
    same "$program on an empty folder" 0 "$program" folder
    new_case
    run windows "$program" NUL
    [[ $status -eq 255 ]] && grep -qx "Could not read NUL (not a regular file)" "$work/case/windows.err" ||
        fail "$program.exe on NUL: status $status: $(cat "$work/case/windows.err")"
    printf '  ok  %s\n' "$program refuses the device NUL"

    # The names of the outputs, from a run of the Linux program.
    new_case "$samples/$sample"
    run linux "$program" "$sample"
    mapfile -t outputs < <(cd "$work/case/linux" && ls | grep -vxF "$sample")
    first=${outputs[0]}

    # Existing outputs are replaced as new files, read-only ones too.
    for side in linux windows; do
        for output in "${outputs[@]}"; do
            printf 'old' >"$work/case/$side/$output"
            chmod 0444 "$work/case/$side/$output"
        done
    done
    same "$program replaces existing read-only outputs" 0 "$program" "$sample"
    ! grep -rqx old "$work/case/windows" || fail "$program.exe left an old output in place"

    # A link under an output's name is replaced; its target stays as it was.
    new_case "$samples/$sample"
    for side in linux windows; do
        printf 'keep me' >"$work/target-$side"
        ln -s "$work/target-$side" "$work/case/$side/$first"
    done
    same "$program replaces a link under $first" 0 "$program" "$sample"
    for side in linux windows; do
        [[ $(cat "$work/target-$side") == "keep me" && -f $work/case/$side/$first && ! -L $work/case/$side/$first ]] ||
            fail "$program ($side) wrote through the link under $first"
    done

    # A folder where an output goes refuses it, and ends the run.
    new_case "$samples/$sample"
    mkdir "$work/case/linux/$first" "$work/case/windows/$first"
    same "$program with a folder where $first goes" 255 "$program" "$sample"
    grep -qxF "Could not open $first (Is a directory)" "$work/case/windows.err" ||
        fail "$program.exe with a folder in the way said: $(cat "$work/case/windows.err")"

    # An output's name that is a name of the input itself (a second hard
    # link) is refused; the input stays.
    new_case "$samples/$sample"
    for side in linux windows; do ln "$work/case/$side/$sample" "$work/case/$side/$first"; done
    same "$program never writes over its input" 255 "$program" "$sample"
    grep -q "^$sample: .*: output would overwrite the input; not written\$" "$work/case/windows.err" ||
        fail "$program.exe said: $(cat "$work/case/windows.err")"
    cmp -s "$work/case/windows/$sample" "$samples/$sample" || fail "$program.exe changed its input"
done

step "names outside the code page: Japanese folders and files, an emoji, the messages' bytes"
# The programs take their arguments in UTF-16 and open, create and replace
# files through the wide functions, so names that no ANSI code page of a
# Western Windows holds work as on Linux, a character of two UTF-16 units
# (the emoji) too, and the messages hold the names in UTF-8.
folder=ゲーム
for program in "${programs[@]}"; do
    case $program in zadero) sample=sample.zt ;; *) sample=sample.hg3 ;; esac
    extension=${sample#*.}
    for name in "立ち絵.$extension" "絵😀.$extension"; do
        in_folder "$folder" "$samples/$sample"
        for side in linux windows; do mv "$work/case/$side/$folder/$sample" "$work/case/$side/$folder/$name"; done
        run linux "$program" "$folder/$name"
        run windows "$program" "$folder/$name"
        beside "$program takes $folder/$name, outputs beside it under their names"
        ls "$work/case/windows/$folder" | grep -q "^${name%.*}+" || fail "$program.exe wrote no output named ${name%.*}+..."
        # The folder itself as the input, as dropped in Explorer, and under -o.
        for side in linux windows; do rm -f "$work/case/$side/$folder/${name%.*}"+*; done
        same "$program converts the folder $folder holding $name" 0 "$program" "$folder"
        ls "$work/case/windows/$folder" | grep -q "^${name%.*}+" || fail "$program.exe wrote nothing for the folder $folder"
        same "$program writes the folder $folder under -o 出力" 0 "$program" -o 出力 "$folder"
        ls "$work/case/windows/出力" | grep -q "^${name%.*}+" || fail "$program.exe wrote nothing under 出力"
    done
    in_folder "$folder" "$work/notes.txt"
    same "$program names a missing $folder/ない.$extension" 255 "$program" "$folder/ない.$extension"
    grep -qx "Could not open $folder/ない.$extension (No such file or directory)" "$work/case/windows.err" ||
        fail "$program.exe on $folder/ない.$extension said: $(cat "$work/case/windows.err")"
    [[ $program == zadero ]] && continue
    for side in linux windows; do mv "$work/case/$side/$folder/notes.txt" "$work/case/$side/$folder/メモ😀.txt"; done
    same "$program on $folder/メモ😀.txt, a file of another kind" 255 "$program" "$folder/メモ😀.txt"
    grep -qx "$folder/メモ😀.txt: what's this?" "$work/case/windows.err" ||
        fail "$program.exe on $folder/メモ😀.txt said: $(cat "$work/case/windows.err")"
done

# Stored names of a ZT archive are bytes: one in UTF-8 names its file as it
# is, one that is not through the ANSI code page: 1252 under wine's English
# locale (Latin-1 here), 932 under its Japanese one, where the Shift-JIS of
# Japanese games names its files correctly, also a character whose second
# byte is 0x5C, which is not a separator there ("ソ" is 83 5C). The
# characters that Windows refuses in a name become "_", as the separators do.
mkdir -p "$work/locale"
# (localedef may end with 1 for mere warnings; the locale's files tell.)
localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" >/dev/null 2>&1 || true
[[ -f $work/locale/ja_JP.UTF-8/LC_CTYPE ]] ||
    fail "localedef could not make the locale ja_JP.UTF-8 (the Debian package locales)"
/usr/bin/python3 - "$work/names.zt" <<'PYTHON'
import struct, sys, zlib
def entry(name, data):
    packed = zlib.compress(data)
    return b"\xa5" * 16 + name.ljust(260, b"\0") + struct.pack("<II", len(packed), len(data)) + packed
names = ["立ち絵😀.txt".encode(), b"caf\xe9.txt", "立ち絵.txt".encode("shift_jis"), "ソ.txt".encode("shift_jis"),
         b"a:b?c*d<e>f|g\"h.txt"]
with open(sys.argv[1], "wb") as archive:
    archive.write(b"".join(entry(name, b"entry %d\n" % i) for i, name in enumerate(names)))
PYTHON
# names <locale> <name of entry 0> ... <name of entry 4>: zadero.exe under
# the locale writes these files in a Japanese folder ("-": not checked).
names() {
    local locale=$1
    shift
    new_case
    mkdir "$work/case/windows/$folder"
    cp "$work/names.zt" "$work/case/windows/$folder/アーカイブ.zt"
    LOCPATH=$work/locale LANG=$locale run windows zadero "$folder/アーカイブ.zt"
    [[ $status -eq 0 && ! -s $work/case/windows.err ]] ||
        fail "zadero.exe under $locale: status $status: $(cat "$work/case/windows.err")"
    local index=-1 name
    for name; do
        index=$((index + 1))
        [[ $name == - ]] && continue # not a name in this code page
        [[ $(cat "$work/case/windows/$folder/アーカイブ+00$index+$name" 2>/dev/null) == "entry $index" ]] ||
            fail "zadero.exe under $locale did not write アーカイブ+00$index+$name: $(ls "$work/case/windows/$folder")"
    done
    printf '  ok  %s\n' "zadero.exe under $locale names UTF-8 entries as stored, others in its ANSI code page: $*"
}
names C.UTF-8 立ち絵😀.txt café.txt —§‚¿ŠG.txt ƒ_.txt a_b_c_d_e_f_g_h.txt
names ja_JP.UTF-8 立ち絵😀.txt - 立ち絵.txt ソ.txt a_b_c_d_e_f_g_h.txt

# A program whose console is its own (one started from Explorer for a
# dropped file) asks for Enter after a message before the window closes;
# one run from a console (cmd) never waits. Under a terminal, wine gives a
# program started directly a console of its own.
step "the console window: waiting for Enter only when it is the program's own"
# A fresh wine server: with the services that the runs above left running,
# a program that owns its console took ten seconds longer to end.
"$wineserver" -k >/dev/null 2>&1 || true
command -v script >/dev/null || fail "script is missing: install the Debian package bsdutils"
new_case "$samples/sample.hg3" "$work/notes.txt"
exe=$("$wine" winepath -w "$windows_bin/rorerar.exe" 2>/dev/null | tr -d '\r')
# in_terminal <seconds> <input stream> <command>: runs the command under a
# terminal in the case's windows directory; its standard error goes to
# $work/case/windows.err. Status in $status.
in_terminal() {
    local seconds=$1 input=$2 command=$3
    status=0
    (cd "$work/case/windows" && timeout "$seconds" script -qec "$command 2>'$work/case/windows.raw'" /dev/null \
        >/dev/null <"$input") || status=$?
    tr -d '\r' <"$work/case/windows.raw" >"$work/case/windows.err"
}
mkfifo "$work/never"
exec {never}<>"$work/never" # a terminal whose user never types
in_terminal 20 "$work/never" "'$wine' cmd /c '$exe' notes.txt"
[[ $status -eq 255 && $(cat "$work/case/windows.err") == "notes.txt: what's this?" ]] ||
    fail "rorerar.exe run from cmd: status $status: $(cat "$work/case/windows.err")"
printf '  ok  %s\n' "rorerar.exe run from cmd reports and ends without waiting"
# On a console the message is written in UTF-16, which wine's console shows
# on the terminal in UTF-8: the name arrives whole, not byte by byte in the
# console's code page. (Wine's console shows a character of two UTF-16
# units as two replacement characters, so the emoji is left out here.)
mkdir -p "$work/case/windows/$folder"
status=0
(cd "$work/case/windows" && timeout 20 script -qec "'$wine' cmd /c '$exe' '$folder/ない.hg3'" /dev/null \
    >"$work/case/terminal.raw" <"$work/never") || status=$?
shown="Could not open $folder/ない.hg3 (No such file or directory)"
sed -E 's/\x1B\[[0-9;?]*[A-Za-z]//g' "$work/case/terminal.raw" | tr -d '\r' | grep -qxF "$shown" ||
    fail "rorerar.exe on a console showed: $(tr -d '\r' <"$work/case/terminal.raw" | cat -v)"
printf '  ok  %s\n' "rorerar.exe shows a Japanese name on the console as it is"
in_terminal 20 "$work/never" "'$wine' '$windows_bin/rorerar.exe' sample.hg3"
[[ $status -eq 0 && ! -s $work/case/windows.err ]] ||
    fail "rorerar.exe on its own console after a clean run: status $status: $(cat "$work/case/windows.err")"
printf '  ok  %s\n' "rorerar.exe on a console of its own ends at once after a clean run"
in_terminal 20 <(sleep 2; printf '\r'; sleep 30) "'$wine' '$windows_bin/rorerar.exe' notes.txt"
asked="notes.txt: what's this?"$'\n'"Press Enter to close this window."
[[ $status -eq 255 && $(cat "$work/case/windows.err") == "$asked" ]] ||
    fail "rorerar.exe on its own console after a message: status $status: $(cat "$work/case/windows.err")"
printf '  ok  %s\n' "rorerar.exe on a console of its own asks for Enter after a message"
exec {never}>&-

step "repacking: rorerar-pack and zadero-pack as on Linux, in a Japanese folder"
new_case
for side in linux windows; do
    mkdir -p "$work/case/$side/$folder"
    cp "$samples/sample.hg3" "$work/case/$side/$folder/立ち絵.hg3"
    cp "$samples/sample.zt" "$work/case/$side/$folder/アーカイブ.zt"
done
same "rorerar extracts $folder under 出力" 0 rorerar -o 出力 "$folder"
same "zadero extracts $folder under 出力" 0 zadero -o 出力 "$folder"
same "rorerar-pack with nothing edited writes nothing" 0 rorerar-pack --from 出力 -o パッチ "$folder"
[[ -z $(ls -A "$work/case/windows/パッチ" 2>/dev/null) ]] || fail "rorerar-pack.exe wrote with nothing edited"
same "rorerar-pack --all writes every container as it was" 0 rorerar-pack --all --from 出力 -o パッチ "$folder"
cmp -s "$work/case/windows/パッチ/立ち絵.hg3" "$samples/sample.hg3" || fail "rorerar-pack.exe --all changed the container"
# An edit on each side: one pixel of a picture, the text of an entry.
for side in linux windows; do
    bmp=$work/case/$side/出力/立ち絵+x8y4.bmp
    /usr/bin/python3 -c 'import sys; p = sys.argv[1]; b = bytearray(open(p, "rb").read()); b[int.from_bytes(b[10:14], "little")] ^= 1; open(p, "wb").write(b)' "$bmp"
    printf 'edited\n' >"$work/case/$side/出力/アーカイブ+000+readme.txt"
    rm -rf "$work/case/$side/パッチ"
done
# The Windows build deflates with zlib, the Linux one with libdeflate: the
# repacked containers differ in their streams, not in what they hold.
for side in linux windows; do
    run "$side" rorerar-pack --from 出力 -o パッチ "$folder"
    [[ $status -eq 0 && ! -s $work/case/$side.err ]] || fail "rorerar-pack ($side): status $status: $(cat "$work/case/$side.err")"
    run "$side" zadero-pack --from 出力 -o パッチ "$folder"
    [[ $status -eq 0 && ! -s $work/case/$side.err ]] || fail "zadero-pack ($side): status $status: $(cat "$work/case/$side.err")"
done
printf '  ok  %s\n' "rorerar-pack and zadero-pack put the edits back"
for side in linux windows; do
    run "$side" rorerar -o 確認 パッチ
    [[ $status -eq 0 ]] || fail "rorerar ($side) on the repacked container: $(cat "$work/case/$side.err")"
    run "$side" zadero -o 確認 パッチ
    [[ $status -eq 0 ]] || fail "zadero ($side) on the repacked archive: $(cat "$work/case/$side.err")"
done
diff -r "$work/case/linux/確認" "$work/case/windows/確認" >&2 ||
    fail "the containers repacked on Windows convert to other files than those repacked on Linux"
printf '  ok  %s\n' "the repacked containers convert to the same files as on Linux"
cmp -s "$work/case/windows/確認/立ち絵+x8y4.bmp" "$work/case/windows/出力/立ち絵+x8y4.bmp" ||
    fail "the container that rorerar-pack.exe repacked does not convert to the edited picture"
[[ $(cat "$work/case/windows/確認/アーカイブ+000+readme.txt") == edited ]] ||
    fail "the archive that zadero-pack.exe repacked does not hold the edited entry"

step "packing the zip for Windows users"
rm -f "$windows_build"/rorerar-kit-*-win64.zip
(cd "$windows_build" && cpack -G ZIP >/dev/null)
zip=$(ls "$windows_build"/rorerar-kit-*-win64.zip)
listing=$(cmake -E tar tf "$zip")
for file in bin/rorerar.exe bin/rorerar-1.03.exe bin/zadero.exe bin/rorerar-pack.exe bin/zadero-pack.exe \
    README-windows.txt LICENSE.txt; do
    grep -q "/$file\$" <<<"$listing" || fail "$(basename "$zip") lacks $file"
done
# The programs and their papers, nothing of the Linux library.
extra=$(grep -vE '/$|/(bin/(rorerar|rorerar-1\.03|zadero|rorerar-pack|zadero-pack)\.exe|README-windows\.txt|LICENSE\.txt)$' <<<"$listing" || true)
[[ -z $extra ]] || fail "$(basename "$zip") holds more than the programs and their papers: $extra"
# The programs as shipped, stripped, convert the samples as the Linux build does.
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
windows_bin=$(dirname "$(find "$work/zip" -name rorerar.exe)")
for program in "${programs[@]}"; do
    case $program in zadero) sample=sample.zt ;; *) sample=sample.hg3 ;; esac
    new_case "$samples/$sample"
    same "$program from the zip converts $sample as on Linux" 0 "$program" "$sample"
done
step "done: $(basename "$zip")"
