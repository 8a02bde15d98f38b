#!/usr/bin/env bash
# The benchmark, in one command:
#
#   bench/run.sh [--repeats N] [--cpu N] [--reference PROGRAM] [--no-stages]
#
# Installs what is missing (Debian packages), builds a release build with
# the benchmarks in build-bench/, makes the corpus under build-bench/bench-work/
# (once), checks that rorerar's BMP files equal those of the libpng converter
# (and, with --reference, those of another rorerar), then times whole
# processes against the two baselines and runs the stage micro-benchmarks.
#   --repeats N   timed passes over the corpus (default 11); medians are shown
#   --cpu N       pin every process to core N (taskset), for quieter numbers
#   --reference P compare rorerar's outputs byte for byte with those of P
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
    *) sed -n '2,17p' "$0"; exit 2 ;;
    esac
done

section() { printf '\n== %s ==\n' "$1"; }

# Packages: the tool chain, the libraries, /usr/bin/time, and the pictures
# that the corpus is made from.
packages=(cmake g++ pkg-config zlib1g-dev libpng-dev libdeflate-dev libbenchmark-dev time file
    plasma-workspace-wallpapers wesnoth-1.16-data)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if ((${#missing[@]})); then
    echo "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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
awk '{print $1}' "$corpus/items" | uniq -c | awk '{printf "%s: %d files\n", $2, $1}'
du -sh "$corpus/hg3" "$corpus/png" | sed 's/^/size /'

# Outputs of one program on the corpus: file name and checksum.
outputs() { (cd "$1" && find . -name "$2" -newer "$work/stamp" -type f | sort | xargs sha256sum); }

section "outputs"
run_dir=$work/run
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp -r "$corpus/hg3" "$corpus/png" "$run_dir/"
touch "$work/stamp"
sleep 1
for f in "$run_dir"/hg3/*.hg3; do "$bin/rorerar" "$f"; done
# shellcheck disable=SC2046
"$bin/png_to_bmp" $(find "$run_dir/png" -name '*.png' | sort)
# Every frame of rorerar against the libpng converter's file of the same pixels.
compared=0
while read -r _ name; do
    pngs=("$run_dir/png/$name/$name"*.bmp)
    for ((f = 0; f < ${#pngs[@]}; f++)); do
        if ((f == 0)); then ours=$run_dir/hg3/$name.bmp; else ours=$(printf '%s/hg3/%s+%03d+000.bmp' "$run_dir" "$name" "$f"); fi
        cmp -s "$ours" "${pngs[f]}" || { echo "differs from the libpng converter: $ours" >&2; exit 1; }
        compared=$((compared + 1))
    done
done <"$corpus/items"
echo "rorerar's $compared BMP files equal the libpng converter's"
outputs "$run_dir/hg3" '*.bmp' >"$work/rorerar.sums"
if [[ -n $reference ]]; then
    ref_dir=$work/reference
    rm -rf "$ref_dir"
    cp -r "$corpus/hg3" "$ref_dir"
    for f in "$ref_dir"/*.hg3; do "$reference" "$f"; done
    outputs "$ref_dir" '*.bmp' >"$work/reference.sums"
    if cmp -s "$work/rorerar.sums" "$work/reference.sums"; then
        echo "byte for byte the outputs of $reference ($(wc -l <"$work/rorerar.sums") files)"
    else
        echo "outputs differ from those of $reference:" >&2
        diff "$work/reference.sums" "$work/rorerar.sums" | head >&2
        exit 1
    fi
fi

section "whole processes"
plan=$work/plan
: >"$plan"
while read -r category name; do
    pngs=$(find "$run_dir/png/$name" -name '*.png' | sort | tr '\n' '\t')
    printf '%s\t%s\trorerar\t%s\t%s\n' "$category" "$name" "$bin/rorerar" "$run_dir/hg3/$name.hg3" >>"$plan"
    printf '%s\t%s\tfloor\t%s\t%s\n' "$category" "$name" "$bin/floor" "$run_dir/hg3/$name.hg3" >>"$plan"
    printf '%s\t%s\tlibpng\t%s\t%s\n' "$category" "$name" "$bin/png_to_bmp" "${pngs%$'\t'}" >>"$plan"
done <"$corpus/items"
pin=()
[[ -n $cpu ]] && pin=(taskset -c "$cpu")
echo "$(nproc) cores; ${cpu:+pinned to core $cpu; }load average $(cut -d' ' -f1-3 /proc/loadavg)"
"${pin[@]}" "$bin/timer" "$repeats" "$plan"

section "peak memory on the 5120 by 2880 picture (/usr/bin/time -v)"
big_bmp=$(stat -c %s "$run_dir/hg3/big.bmp")
for program in rorerar floor libpng; do
    case $program in
    rorerar) cmd=("$bin/rorerar" "$run_dir/hg3/big.hg3") ;;
    floor) cmd=("$bin/floor" "$run_dir/hg3/big.hg3") ;;
    libpng) cmd=("$bin/png_to_bmp" "$run_dir/png/big/big.png") ;;
    esac
    kb=$( { /usr/bin/time -v "${cmd[@]}" >/dev/null; } 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
    awk -v p="$program" -v kb="$kb" -v bmp="$big_bmp" \
        'BEGIN {printf "%-8s %7.1f MiB  %.2f times the BMP file (%.1f MiB)\n", p, kb / 1024, kb * 1024 / bmp, bmp / 1048576}'
done

if [[ -n $stages ]]; then
    section "stages (bytes of output per second)"
    "${pin[@]}" "$bin/stages" --benchmark_min_time=0.2 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        "$run_dir/hg3/event0.hg3" "$run_dir/hg3/sprite0.hg3" "$run_dir/hg3/parts0.hg3" "$run_dir/hg3/big.hg3" 2>&1 |
        grep -E 'median|Benchmark|^---|Run on|CPU Caches' || true
fi
