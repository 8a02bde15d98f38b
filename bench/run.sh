#!/usr/bin/env bash
# The benchmark, in one command:
#
#   bench/run.sh [--repeats N] [--cpu N] [--reference PROGRAM] [--no-stages]
#
# Installs what is missing (Debian packages), builds a release build with
# the benchmarks in build-bench/, makes the corpus under build-bench/bench-work/
# (once), checks that the BMP files of both editions equal those of the
# libpng converter and that zadero gives back the archived files (and, with
# --reference, that the outputs equal those of another build), then times
# whole processes against the baselines, measures the PNG files against
# libpng's (size, speed, memory) and runs the stage micro-benchmarks; where
# emscripten, chromium and node are installed, it also times the web
# build's decode of the 5120 by 2880 picture against the C library's.
#   --repeats N   timed passes over the corpus (default 11); medians are shown
#   --cpu N       pin every process to core N (taskset), for quieter numbers
#   --reference P compare the outputs byte for byte with those of the
#                 rorerar P and of the rorerar-1.03 and zadero beside it, and
#                 time P on the corpus beside rorerar
# Then the corpus as the inputs of one run against one process per file,
# and 200 inputs converted with -j 1, 2 and 8.
# Environment: BENCH_BUILD (build directory), BENCH_WORK (corpus and outputs),
# BENCH_CMAKE_ARGS (extra configure arguments, e.g. -DKIT_LIBDEFLATE=OFF).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
work=${BENCH_WORK:-$build/bench-work}
repeats=11
cpu=
reference=
stages=1
while (($#)); do
    case $1 in
    --repeats) repeats=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --reference) reference=$(realpath "$2"); shift 2 ;;
    --no-stages) stages=; shift ;;
    *) sed -n '2,21p' "$0"; exit 2 ;;
    esac
done

section() { printf '\n== %s ==\n' "$1"; }

# Packages: the tool chain, the libraries, /usr/bin/time, and the pictures,
# sounds and music that the corpus is made from.
packages=(cmake g++ gcc pkg-config zlib1g-dev libpng-dev libdeflate-dev libbenchmark-dev time file
    plasma-workspace-wallpapers wesnoth-1.16-data wesnoth-1.16-music)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if ((${#missing[@]})); then
    echo "installing ${missing[*]}"
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

section "build ($build)"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKIT_BENCH=ON -DBUILD_TESTING=OFF ${BENCH_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" >/dev/null
grep -E '^KIT_INFLATE_BACKEND:' "$build/CMakeCache.txt" || true
bin=$build/bin
[[ -x $bin/floor ]] || bin=$build/bench

section "corpus ($work/corpus)"
wallpapers=/usr/share/wallpapers
wesnoth=/usr/share/games/wesnoth/1.16/data/core/images
corpus=$work/corpus
if [[ ! -f $corpus/done ]]; then
    rm -rf "$corpus"
    mkdir -p "$corpus/hg3" "$corpus/png"
    make_item() { # category name make_corpus-arguments... sources...
        local category=$1 name=$2
        shift 2
        mkdir -p "$corpus/png/$name"
        "$bin/make_corpus" "$@" "$corpus/hg3/$name.hg3" "$corpus/png/$name/$name" "${sources[@]}"
        echo "$category $name" >>"$corpus/items"
    }
    # Event pictures: landscape wallpapers, scaled to 1920 by 1080, opaque.
    mapfile -t landscape < <(find "$wallpapers" -path '*/contents/images/*' -name '*.png' |
        grep -E '/(5120x2880|3840x2160|2560x1600)\.png$' | sort)
    for i in $(seq 0 7); do
        sources=("${landscape[i % ${#landscape[@]}]}")
        make_item event "event$i" --fit 1920x1080 --opaque
    done
    # Sprites: character portraits of 500 by 500 with transparent backgrounds.
    mapfile -t portraits < <(find "$wesnoth/portraits" -name '*.png' | sort | xargs file |
        grep '500 x 500, 8-bit/color RGBA' | cut -d: -f1 | head -16)
    for i in "${!portraits[@]}"; do
        sources=("${portraits[i]}")
        make_item sprite "sprite$i"
    done
    # Multi-frame files of small parts: animations of units, one per frame.
    mapfile -t animations < <(find "$wesnoth/units" -name '*-[0-9].png' | sed 's/-[0-9]\.png$//' | sort |
        uniq -c | awk '$1 >= 8 {print $2}' | head -4)
    for i in "${!animations[@]}"; do
        mapfile -t sources < <(ls "${animations[i]}"-[0-9].png "${animations[i]}"-[0-9][0-9].png 2>/dev/null |
            sort -V | head -16)
        make_item parts "parts$i"
    done
    # One 5120 by 2880 picture.
    sources=("$(printf '%s\n' "${landscape[@]}" | grep '/5120x2880\.png$' | head -1)")
    make_item big big --opaque
    touch "$corpus/done"
fi
# Archives for zadero, from the same packages' files: the game's sounds, a
# few pieces of its music, and pictures (wallpapers and portraits).
wesnoth_data=/usr/share/games/wesnoth/1.16/data/core
if [[ ! -f $corpus/zt/done ]]; then
    rm -rf "$corpus/zt"
    mkdir -p "$corpus/zt"
    make_archive() { # name files...
        local name=$1
        shift
        "$bin/make_archive" "$corpus/zt/$name.zt" "$@"
        printf '%s\n' "$@" >"$corpus/zt/$name.sources"
    }
    mapfile -t files < <(find "$wesnoth_data/sounds" -type f | sort)
    make_archive sounds "${files[@]}"
    mapfile -t files < <(find "$wesnoth_data/music" -type f -name '*.ogg' | sort | head -6)
    make_archive music "${files[@]}"
    mapfile -t files < <( (find "$wallpapers" -type f -name '*.jpg' | sort | head -8
        find "$wesnoth/portraits" -type f -name '*.png' | sort | head -24) | awk -F/ '!seen[$NF]++')
    make_archive pictures "${files[@]}"
    touch "$corpus/zt/done"
fi
awk '{print $1}' "$corpus/items" | uniq -c | awk '{printf "%s: %d files\n", $2, $1}'
for a in "$corpus"/zt/*.zt; do echo "archive $(basename "$a"): $(wc -l <"${a%.zt}.sources") entries"; done
du -sh "$corpus/hg3" "$corpus/png" "$corpus/zt" | sed 's/^/size /'

# Outputs of one program on the corpus: file name and checksum.
outputs() { (cd "$1" && find . -name "$2" -newer "$work/stamp" -type f | sort | xargs sha256sum); }

section "outputs"
run_dir=$work/run
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp -r "$corpus/hg3" "$corpus/png" "$corpus/zt" "$run_dir/"
# Edition 1.03 converts copies of its own, so that each edition's outputs
# are its own.
cp -r "$corpus/hg3" "$run_dir/hg3-1.03"
# Files that neither convert nor extract anything, for the cost of a start.
mkdir -p "$run_dir/start"
printf 'HG-3\x0c\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$run_dir/start/empty.hg3"
: >"$run_dir/start/empty.zt"
touch "$work/stamp"
sleep 1
for f in "$run_dir"/hg3/*.hg3; do "$bin/rorerar" "$f"; done
for f in "$run_dir"/hg3-1.03/*.hg3; do "$bin/rorerar-1.03" "$f"; done
for f in "$run_dir"/zt/*.zt; do "$bin/zadero" "$f"; done
# shellcheck disable=SC2046
"$bin/png_to_bmp" $(find "$run_dir/png" -name '*.png' | sort)
# Every frame of both editions against the libpng converter's file of the
# same pixels (the corpus's canvases are the pictures' own sizes).
compared=0
while read -r _ name; do
    pngs=("$run_dir/png/$name/$name"*.bmp)
    for ((f = 0; f < ${#pngs[@]}; f++)); do
        for dir in hg3 hg3-1.03; do
            if ((f == 0)); then ours=$run_dir/$dir/$name.bmp; else ours=$(printf '%s/%s/%s+%03d+000.bmp' "$run_dir" "$dir" "$name" "$f"); fi
            cmp -s "$ours" "${pngs[f]}" || { echo "differs from the libpng converter: $ours" >&2; exit 1; }
            compared=$((compared + 1))
        done
    done
done <"$corpus/items"
echo "the $compared BMP files of rorerar and rorerar-1.03 equal the libpng converter's"
# Every entry that zadero extracts is the file it was made from.
extracted=0
for a in "$run_dir"/zt/*.zt; do
    name=$(basename "$a" .zt)
    mapfile -t sources <"${a%.zt}.sources"
    for ((i = 0; i < ${#sources[@]}; i++)); do
        out=$(printf '%s/zt/%s+%03d+%s' "$run_dir" "$name" "$i" "$(basename "${sources[i]}")")
        cmp -s "$out" "${sources[i]}" || { echo "zadero's output differs from its source: $out" >&2; exit 1; }
        extracted=$((extracted + 1))
    done
done
echo "zadero's $extracted outputs equal the files they were made from"
outputs "$run_dir/hg3" '*.bmp' >"$work/rorerar.sums"
outputs "$run_dir/hg3-1.03" '*.bmp' >"$work/rorerar-1.03.sums"
outputs "$run_dir/zt" '*+[0-9][0-9][0-9]+*' >"$work/zadero.sums"
if [[ -n $reference ]]; then
    ref_dir=$work/reference
    rm -rf "$ref_dir"
    mkdir -p "$ref_dir"
    cp -r "$corpus/hg3" "$ref_dir/hg3"
    cp -r "$corpus/hg3" "$ref_dir/hg3-1.03"
    cp -r "$corpus/zt" "$ref_dir/zt"
    reference_bin=$(dirname "$reference")
    for f in "$ref_dir"/hg3/*.hg3; do "$reference" "$f"; done
    outputs "$ref_dir/hg3" '*.bmp' >"$work/reference-rorerar.sums"
    checked=(rorerar)
    if [[ -x $reference_bin/rorerar-1.03 ]]; then
        for f in "$ref_dir"/hg3-1.03/*.hg3; do "$reference_bin/rorerar-1.03" "$f"; done
        outputs "$ref_dir/hg3-1.03" '*.bmp' >"$work/reference-rorerar-1.03.sums"
        checked+=(rorerar-1.03)
    fi
    if [[ -x $reference_bin/zadero ]]; then
        for f in "$ref_dir"/zt/*.zt; do "$reference_bin/zadero" "$f"; done
        outputs "$ref_dir/zt" '*+[0-9][0-9][0-9]+*' >"$work/reference-zadero.sums"
        checked+=(zadero)
    fi
    for program in "${checked[@]}"; do
        if cmp -s "$work/$program.sums" "$work/reference-$program.sums"; then
            echo "$program: byte for byte the outputs of $reference_bin/$program ($(wc -l <"$work/$program.sums") files)"
        else
            echo "$program: outputs differ from those of $reference_bin/$program:" >&2
            diff "$work/reference-$program.sums" "$work/$program.sums" | head >&2
            exit 1
        fi
    done
fi

section "whole processes"
plan=$work/plan
: >"$plan"
while read -r category name; do
    pngs=$(find "$run_dir/png/$name" -name '*.png' | sort | tr '\n' '\t')
    printf '%s\t%s\trorerar\t%s\t%s\n' "$category" "$name" "$bin/rorerar" "$run_dir/hg3/$name.hg3" >>"$plan"
    printf '%s\t%s\trorerar-1.03\t%s\t%s\n' "$category" "$name" "$bin/rorerar-1.03" "$run_dir/hg3-1.03/$name.hg3" >>"$plan"
    printf '%s\t%s\tfloor\t%s\t%s\n' "$category" "$name" "$bin/floor" "$run_dir/hg3/$name.hg3" >>"$plan"
    printf '%s\t%s\tlibpng\t%s\t%s\n' "$category" "$name" "$bin/png_to_bmp" "${pngs%$'\t'}" >>"$plan"
    if [[ -n $reference ]]; then
        printf '%s\t%s\treference\t%s\t%s\n' "$category" "$name" "$reference" "$ref_dir/hg3/$name.hg3" >>"$plan"
    fi
done <"$corpus/items"
archive_plan=$work/archive-plan
: >"$archive_plan"
for a in "$run_dir"/zt/*.zt; do
    name=$(basename "$a" .zt)
    printf 'archive\t%s\tzadero\t%s\t%s\n' "$name" "$bin/zadero" "$a" >>"$archive_plan"
    printf 'archive\t%s\tzt_floor\t%s\t%s\n' "$name" "$bin/zt_floor" "$a" >>"$archive_plan"
done
start_plan=$work/start-plan
: >"$start_plan"
for i in $(seq 0 49); do
    printf 'start\tstart%d\trorerar\t%s\t%s\n' "$i" "$bin/rorerar" "$run_dir/start/empty.hg3" >>"$start_plan"
    printf 'start\tstart%d\trorerar-1.03\t%s\t%s\n' "$i" "$bin/rorerar-1.03" "$run_dir/start/empty.hg3" >>"$start_plan"
    printf 'start\tstart%d\tzadero\t%s\t%s\n' "$i" "$bin/zadero" "$run_dir/start/empty.zt" >>"$start_plan"
    printf 'start\tstart%d\tC\t%s\t%s\n' "$i" "$bin/start" "$run_dir/start/empty.hg3" >>"$start_plan"
done
pin=()
[[ -n $cpu ]] && pin=(taskset -c "$cpu")
echo "$(nproc) cores; ${cpu:+pinned to core $cpu; }load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "-- pictures: one process per corpus file"
"${pin[@]}" "$bin/timer" "$repeats" "$plan" floor libpng ${reference:+reference}
echo
echo "-- archives: one zadero process per archive"
"${pin[@]}" "$bin/timer" "$repeats" "$archive_plan" zt_floor
echo
echo "-- process start: 50 runs on inputs with nothing to convert, against a C program that links the same libraries"
"${pin[@]}" "$bin/timer" "$repeats" "$start_plan" C

echo
# The big picture written as a new file (its output removed before each
# run, untimed) and over the existing output, which are different paths of
# putting a file in place; with --reference, the other build's rorerar on
# the same terms, interleaved.
paths_plan=$work/paths-plan
: >"$paths_plan"
paths=(new replacing)
kinds=(rorerar)
[[ -n $reference ]] && kinds+=(reference)
for kind in "${kinds[@]}"; do
    program=$bin/rorerar
    [[ $kind == reference ]] && program=$reference
    for path in "${paths[@]}"; do
        dir=$run_dir/paths/$kind-$path
        mkdir -p "$dir"
        cp "$corpus/hg3/big.hg3" "$dir/big.hg3"
        {
            printf 'big\tbig\t%s %s\t' "$kind" "$path"
            [[ $path == new ]] && printf 'rm=%s\t' "$dir/big.bmp"
            printf '%s\t%s\n' "$program" "$dir/big.hg3"
        } >>"$paths_plan"
    done
done
echo "-- outputs put in place: the 5120 by 2880 picture written as a new file and over its existing output"
"${pin[@]}" "$bin/timer" "$repeats" "$paths_plan" ${reference:+"reference new" "reference replacing"}

section "many inputs in one process"
# The corpus as the inputs of one run against one process per file, the
# same files written (CPU time is what a batch saves: one start, one
# loading of the program).
batch_plan=$work/batch-plan
: >"$batch_plan"
mapfile -t corpus_files < <(find "$run_dir/hg3" -name '*.hg3' | sort)
for f in "${corpus_files[@]}"; do
    printf 'batch\tcorpus\tper-file\t%s\t%s\n' "$bin/rorerar" "$f" >>"$batch_plan"
done
printf 'batch\tcorpus\tone-run\t%s\t-q' "$bin/rorerar" >>"$batch_plan"
printf '\t%s' "${corpus_files[@]}" >>"$batch_plan"
printf '\n' >>"$batch_plan"
echo "-- the ${#corpus_files[@]} files of the corpus: one process per file, and all as the inputs of one run"
"${pin[@]}" "$bin/timer" "$repeats" "$batch_plan" per-file
# 200 small and medium inputs, the corpus without its biggest file over
# and over, converted by one run with 1, 2 and 8 jobs (not pinned).
parallel_dir=$run_dir/parallel
rm -rf "$parallel_dir"
mkdir -p "$parallel_dir"
mapfile -t small < <(find "$run_dir/hg3" -name '*.hg3' ! -name big.hg3 | sort)
parallel_files=()
for i in $(seq 0 199); do
    copy=$parallel_dir/$(printf '%03d' "$i")-$(basename "${small[i % ${#small[@]}]}")
    cp "${small[i % ${#small[@]}]}" "$copy"
    parallel_files+=("$copy")
done
parallel_plan=$work/parallel-plan
: >"$parallel_plan"
for jobs in 1 2 8; do
    printf 'parallel\t200\tj%d\t%s\t-q\t-j\t%d' "$jobs" "$bin/rorerar" "$jobs" >>"$parallel_plan"
    printf '\t%s' "${parallel_files[@]}" >>"$parallel_plan"
    printf '\n' >>"$parallel_plan"
done
echo
echo "-- 200 inputs of the corpus without its biggest file, one run with -j 1, -j 2 and -j 8 ($(nproc) cores)"
"$bin/timer" "$(((repeats + 1) / 2))" "$parallel_plan" j1

section "peak memory on the 5120 by 2880 picture (/usr/bin/time -v)"
big_bmp=$(stat -c %s "$run_dir/hg3/big.bmp")
for program in rorerar rorerar-1.03 floor libpng; do
    case $program in
    rorerar) cmd=("$bin/rorerar" "$run_dir/hg3/big.hg3") ;;
    rorerar-1.03) cmd=("$bin/rorerar-1.03" "$run_dir/hg3-1.03/big.hg3") ;;
    floor) cmd=("$bin/floor" "$run_dir/hg3/big.hg3") ;;
    libpng) cmd=("$bin/png_to_bmp" "$run_dir/png/big/big.png") ;;
    esac
    kb=$( { /usr/bin/time -v "${cmd[@]}" >/dev/null; } 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
    awk -v p="$program" -v kb="$kb" -v bmp="$big_bmp" \
        'BEGIN {printf "%-13s %7.1f MiB  %.2f times the BMP file (%.1f MiB)\n", p, kb / 1024, kb * 1024 / bmp, bmp / 1048576}'
done

section "PNG files: rorerar --png against libpng writing the same pixels"
# The programs take --png once their command line has it; until then a
# driver of the same conversion stands in.
if "$bin/rorerar" --help 2>/dev/null | grep -q -- '--png'; then
    png_command=("$bin/rorerar" --png)
else
    png_command=("$bin/png_driver")
    echo "(rorerar takes no --png: $bin/png_driver converts instead)"
fi
png_dir=$run_dir/hg3-png
rm -rf "$png_dir"
cp -r "$corpus/hg3" "$png_dir"
for f in "$png_dir"/*.hg3; do "$bin/rorerar" "$f"; "${png_command[@]}" "$f"; done
mapfile -t png_bmps < <(find "$png_dir" -name '*.bmp' | sort)
# Every PNG file holds the pixels of its BMP twin, as libpng reads it.
"$bin/libpng_encode" --check "${png_bmps[@]}" >/dev/null
echo "the ${#png_bmps[@]} PNG files hold the pixels of the BMP files (read by libpng)"
ours_bytes=$(find "$png_dir" -name '*.png' -printf '%s\n' | awk '{s += $1} END {print s}')
# libpng's encoding alone, as many times as the processes are timed.
libpng_runs=()
for ((r = 0; r < repeats; r++)); do
    libpng_runs+=("$("${pin[@]}" "$bin/libpng_encode" "${png_bmps[@]}")")
done
libpng_bytes=$(printf '%s\n' "${libpng_runs[0]}" | awk '{print $4}')
libpng_seconds=$(printf '%s\n' "${libpng_runs[@]}" | awk '{print $6}' | sort -g |
    awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
# Whole processes, one per file, interleaved with the BMP path and, with
# --reference, the other build's.
png_plan=$work/png-plan
: >"$png_plan"
while read -r category name; do
    printf '%s\t%s\trorerar-png\t%s\t%s\n' "$category" "$name" "$(printf '%s\t' "${png_command[@]}" | sed 's/\t$//')" \
        "$png_dir/$name.hg3" >>"$png_plan"
    printf '%s\t%s\trorerar\t%s\t%s\n' "$category" "$name" "$bin/rorerar" "$run_dir/hg3/$name.hg3" >>"$png_plan"
    if [[ -n $reference ]]; then
        printf '%s\t%s\treference\t%s\t%s\n' "$category" "$name" "$reference" "$run_dir/hg3/$name.hg3" >>"$png_plan"
    fi
done <"$corpus/items"
TIMER_SUMMARY=$work/png-summary "${pin[@]}" "$bin/timer" "$repeats" "$png_plan" reference
png_cpu=$(awk -F'\t' '$1 == "median" && $2 == "rorerar-png" && $3 == "corpus" {print $5}' "$work/png-summary")
bmp_ratio=$(awk -F'\t' '$1 == "ratio" && $2 == "rorerar" && $4 == "corpus" {print $6}' "$work/png-summary")
big_raw=$(od -An -tu4 -j18 -N8 "$png_dir/big.bmp" | awk '{print $1 * $2 * 4}')
big_kb=$( { /usr/bin/time -v "${png_command[@]}" "$png_dir/big.hg3" >/dev/null; } 2>&1 |
    awk -F': ' '/Maximum resident/ {print $2}')
echo
echo "-- targets"
awk -v ours="$ours_bytes" -v theirs="$libpng_bytes" -v cpu="$png_cpu" -v libpng="$libpng_seconds" \
    -v kb="$big_kb" -v raw="$big_raw" -v bmp="${bmp_ratio:-}" 'function mark(ok) {return ok ? "met" : "MISSED"}
    BEGIN {
        printf "(a) PNG size: %d bytes, libpng %d bytes: %.4f times (at most 1.00: %s)\n", ours, theirs, ours / theirs, mark(ours <= theirs)
        printf "(b) PNG speed: rorerar --png %.0f ms CPU (whole processes), libpng encoding alone %.0f ms: %.3f times (at most 0.5: %s)\n", cpu * 1e3, libpng * 1e3, cpu / libpng, mark(cpu <= 0.5 * libpng)
        printf "(c) PNG memory on the big picture: %.1f MiB, %.2f times its raw %.1f MiB (at most 2: %s)\n", kb / 1024, kb * 1024 / raw, raw / 1048576, mark(kb * 1024 <= 2 * raw)
        if (bmp != "") printf "(d) BMP path: %.3f times the reference build'"'"'s CPU time (within 3%%: %s)\n", bmp, mark(bmp <= 1.03)
        else print "(d) BMP path: give --reference to compare"
    }'

section "repacking: rorerar-pack on the corpus"
rep=$run_dir/repack
rm -rf "$rep"
mkdir -p "$rep"
cp -r "$corpus/hg3" "$rep/in"
cp -r "$corpus/hg3" "$rep/bmp"
"$bin/rorerar" -q --png -o "$rep/work" "$rep/in"
"$bin/rorerar" -q "$rep/bmp"
containers=("$rep/in"/*.hg3)
# Extract, then repack with nothing edited: every container byte for byte.
"$bin/rorerar-pack" -q --all --from "$rep/work" -o "$rep/all" "$rep/in"
for f in "${containers[@]}"; do
    cmp -s "$f" "$rep/all/${f##*/}" || { echo "--all with nothing edited changed ${f##*/}" >&2; exit 1; }
done
echo "extract, --all with nothing edited: the ${#containers[@]} containers byte for byte"
# Every picture encoded anew, at the default level and the highest: the
# outputs extracted again are the same files.
declare -A streams
for level in 6 12; do
    "$bin/rorerar-pack" -q --all --recompress --level "$level" --from "$rep/work" -o "$rep/re$level" "$rep/in"
    "$bin/rorerar" -q --png -o "$rep/out$level" "$rep/re$level"
    diff -r "$rep/work" "$rep/out$level" >/dev/null ||
        { echo "extract, --recompress --level $level, extract: the outputs differ" >&2; exit 1; }
    streams[$level]=$("$bin/picture_streams" "$rep/re$level"/*.hg3 | awk '{print $4}')
done
echo "extract, --recompress (levels 6 and 12), extract: every output byte for byte"
# libpng's PNG files of the same pictures, at its defaults.
mapfile -t picture_bmps < <("$bin/picture_streams" --names "$rep/bmp"/*.hg3)
repack_libpng=()
for ((r = 0; r < repeats; r++)); do
    repack_libpng+=("$("${pin[@]}" "$bin/libpng_encode" "${picture_bmps[@]}")")
done
pictures_png_bytes=$(printf '%s\n' "${repack_libpng[0]}" | awk '{print $4}')
pictures_png_seconds=$(printf '%s\n' "${repack_libpng[@]}" | awk '{print $6}' | sort -g |
    awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
# Every picture edited: one sample of each PNG file changed.
cp -r "$rep/work" "$rep/edited"
mapfile -t picture_pngs < <(printf '%s\n' "${picture_bmps[@]}" | sed "s|^$rep/bmp/|$rep/edited/|; s|\.bmp\$|.png|")
"$bin/picture_streams" --edit "${picture_pngs[@]}"
repack_cpu=()
repack_peak=0
for ((r = 0; r < repeats; r++)); do
    rm -rf "$rep/patch"
    read -r user system peak < <({ "${pin[@]}" /usr/bin/time -f '%U %S %M' "$bin/rorerar-pack" -q -v \
        --from "$rep/edited" -o "$rep/patch" "$rep/in" >"$rep/replaced"; } 2>&1 | tail -n 1)
    repack_cpu+=("$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}')")
    ((peak > repack_peak)) && repack_peak=$peak
done
replaced=$(wc -l <"$rep/replaced")
((replaced == ${#picture_pngs[@]})) || { echo "rorerar-pack replaced $replaced of ${#picture_pngs[@]} pictures" >&2; exit 1; }
repack_seconds=$(printf '%s\n' "${repack_cpu[@]}" | sort -g |
    awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
echo "every one of the ${#picture_pngs[@]} pictures edited and repacked ($repeats runs)"
echo
echo "-- targets"
awk -v six="${streams[6]}" -v twelve="${streams[12]}" -v png="$pictures_png_bytes" -v cpu="$repack_seconds" \
    -v libpng="$pictures_png_seconds" -v kb="$repack_peak" -v raw="$big_raw" 'function mark(ok) {return ok ? "met" : "MISSED"}
    BEGIN {
        printf "(e) repacked size: the pictures'"'"' streams %d bytes, libpng'"'"'s PNG files %d: %.4f times (at most 0.80: %s)\n", six, png, six / png, mark(six <= 0.80 * png)
        printf "(f) at level 12: %d bytes, %.4f times (at most 0.76: %s)\n", twelve, twelve / png, mark(twelve <= 0.76 * png)
        printf "(g) repacking speed: %.0f ms CPU (the whole process, every picture edited), libpng encoding alone %.0f ms: %.3f times (at most 0.5: %s)\n", cpu * 1e3, libpng * 1e3, cpu / libpng, mark(cpu <= 0.5 * libpng)
        printf "(h) repacking memory: %.1f MiB, %.2f times the largest picture'"'"'s raw %.1f MiB (at most 2.5: %s)\n", kb / 1024, kb * 1024 / raw, raw / 1048576, mark(kb * 1024 <= 2.5 * raw)
    }'

if [[ -n $stages ]]; then
    section "stages (bytes of output per second; the harness counts M and G in 2^20 and 2^30)"
    "${pin[@]}" "$bin/stages" --benchmark_min_time=0.2 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        "$run_dir/hg3/event0.hg3" "$run_dir/hg3/sprite0.hg3" "$run_dir/hg3/parts0.hg3" "$run_dir/hg3/big.hg3" 2>&1 |
        grep -E 'median|Benchmark|^---|Run on|CPU Caches' || true
fi

# The web build, where emscripten, Chromium and node are installed: the
# decode of the 5120 by 2880 picture in headless Chromium, inflation
# included, against the C library's decode of it to RGBA, in the same run.
chromium=$(command -v chromium || command -v chromium-browser || true)
if command -v em++ >/dev/null && command -v node >/dev/null && [[ -n $chromium && -x $bin/library_decode ]]; then
    section "web build: decode of the 5120 by 2880 picture in headless Chromium"
    bash "$root/web/build.sh" "$build/web" | tail -1
    node "$root/web/tests/bench.mjs" --chromium "$chromium" --web "$build/web" --native "$bin/library_decode" \
        --input "$run_dir/hg3/big.hg3" --rounds 5 --repeats 5
else
    section "web build: skipped (needs emscripten, chromium and nodejs)"
fi
