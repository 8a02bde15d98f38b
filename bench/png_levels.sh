#!/usr/bin/env bash
# The curve of the PNG compressor's levels, after bench/run.sh:
#
#   bench/png_levels.sh [--levels "1 2 ... 12"] [--repeats N] [--cpu N]
#
# Builds rorerar once for each level (KIT_BENCH_PNG_LEVEL, in its own build
# directory), converts with --png the benchmark's corpus and a set of real
# pictures at their own sizes (every 2560x1600 and 3840x2160 PNG wallpaper
# under /usr/share/wallpapers and the corpus's portraits), and prints for
# each level the total size against libpng's at its defaults on both sets
# and figure (b): the CPU time of one process per corpus file, decoding
# included, against libpng's encoding alone. The levels' processes are
# timed in one interleaved run.
#   --levels L    the levels (default 1 to 12; zlib's are 1 to 9)
#   --repeats N   timed passes (default 7)
#   --cpu N       pin every process to core N (taskset)
# Environment: BENCH_BUILD, BENCH_WORK (those of bench/run.sh), LEVELS_BUILD
# (default build-levels), BENCH_CMAKE_ARGS (-DKIT_LIBDEFLATE=OFF: zlib's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench_build=${BENCH_BUILD:-$root/build-bench}
work=${BENCH_WORK:-$bench_build/bench-work}
build=${LEVELS_BUILD:-$root/build-levels}
levels="1 2 3 4 5 6 7 8 9 10 11 12"
repeats=7
cpu=
while (($#)); do
    case $1 in
    --levels) levels=$2; shift 2 ;;
    --repeats) repeats=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    *) sed -n '2,18p' "$0"; exit 2 ;;
    esac
done
bin=$bench_build/bin
[[ -f $work/corpus/done && -x $bin/timer ]] || { echo "run bench/run.sh first" >&2; exit 1; }
pin=()
[[ -n $cpu ]] && pin=(taskset -c "$cpu")
sweep=$build/sweep
rm -rf "$sweep"
mkdir -p "$sweep/programs"

# The real pictures, made once; the portraits are the corpus's sprites.
real=$work/wallpapers
if [[ ! -f $real/done ]]; then
    rm -rf "$real"
    mkdir -p "$real/hg3" "$real/png"
    mapfile -t sources < <(find /usr/share/wallpapers -name '*.png' | grep -E '/(2560x1600|3840x2160)\.png$' | sort)
    for i in "${!sources[@]}"; do
        "$bin/make_corpus" "$real/hg3/wallpaper$i.hg3" "$real/png/wallpaper$i" "${sources[i]}"
    done
    cp "$work"/corpus/hg3/sprite*.hg3 "$real/hg3/"
    touch "$real/done"
fi

# libpng's files of both sets, from the BMP files of the same pixels.
for set in corpus real; do
    from=$work/corpus/hg3
    [[ $set == real ]] && from=$real/hg3
    mkdir -p "$sweep/bmp-$set"
    cp "$from"/*.hg3 "$sweep/bmp-$set/"
    for f in "$sweep/bmp-$set"/*.hg3; do "$bin/rorerar" "$f"; done
done
mapfile -t corpus_bmps < <(find "$sweep/bmp-corpus" -name '*.bmp' | sort)
mapfile -t real_bmps < <(find "$sweep/bmp-real" -name '*.bmp' | sort)
libpng_corpus=$("$bin/libpng_encode" "${corpus_bmps[@]}" | awk '{print $4}')
libpng_real=$("$bin/libpng_encode" "${real_bmps[@]}" | awk '{print $4}')
echo "$(find "$real/hg3" -name 'wallpaper*.hg3' | wc -l) wallpapers and $(find "$real/hg3" -name 'sprite*.hg3' | wc -l) portraits;" \
    "libpng: corpus $libpng_corpus bytes, real pictures $libpng_real bytes"

# One rorerar for each level, and its files of both sets.
plan=$sweep/plan
: >"$plan"
for level in $levels; do
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKIT_BENCH=ON -DBUILD_TESTING=OFF \
        -DKIT_BENCH_PNG_LEVEL="$level" ${BENCH_CMAKE_ARGS:-} >/dev/null
    cmake --build "$build" --target rorerar -j"$(($(nproc) < 8 ? $(nproc) : 8))" >/dev/null
    program=$sweep/programs/rorerar-$level
    cp "$build/bin/rorerar" "$program"
    for set in corpus real; do
        dir=$sweep/level$level-$set
        mkdir -p "$dir"
        cp "$sweep/bmp-$set"/*.hg3 "$sweep/bmp-$set"/*.bmp "$dir/"
        for f in "$dir"/*.hg3; do "$program" --png "$f"; done
        mapfile -t bmps < <(find "$dir" -name '*.bmp' | sort)
        "$bin/libpng_encode" --check "${bmps[@]}" >/dev/null
        find "$dir" -name '*.png' -printf '%s\n' | awk '{s += $1} END {print s}' >"$sweep/bytes-$level-$set"
    done
    while read -r category name; do
        printf '%s\t%s\tL%s\t%s\t--png\t%s\n' "$category" "$name" "$level" "$program" \
            "$sweep/level$level-corpus/$name.hg3" >>"$plan"
    done <"$work/corpus/items"
done
# Reset the build to the shipped levels.
cmake -S "$root" -B "$build" -DKIT_BENCH_PNG_LEVEL= >/dev/null

# libpng's encoding, half of its runs before the levels' and half after.
libpng_times() {
    for ((r = 0; r < $1; r++)); do "${pin[@]}" "$bin/libpng_encode" "${corpus_bmps[@]}" | awk '{print $6}'; done
}
libpng_times $(((repeats + 1) / 2)) >"$sweep/libpng-seconds"
TIMER_SUMMARY=$sweep/summary "${pin[@]}" "$bin/timer" "$repeats" "$plan" >"$sweep/timer.log"
libpng_times $((repeats / 2)) >>"$sweep/libpng-seconds"
libpng_seconds=$(sort -g "$sweep/libpng-seconds" |
    awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')

printf 'libpng encoding alone: %.0f ms CPU (median of %d)\n' "$(awk -v s="$libpng_seconds" 'BEGIN {print s * 1e3}')" "$repeats"
printf '%-6s %12s %14s %12s %8s\n' level corpus wallpapers "CPU (ms)" "(b)"
for level in $levels; do
    cpu_seconds=$(awk -F'\t' -v p="L$level" '$1 == "median" && $2 == p && $3 == "corpus" {print $5}' "$sweep/summary")
    awk -v l="$level" -v c="$(cat "$sweep/bytes-$level-corpus")" -v lc="$libpng_corpus" \
        -v r="$(cat "$sweep/bytes-$level-real")" -v lr="$libpng_real" -v s="$cpu_seconds" -v ls="$libpng_seconds" \
        'BEGIN {printf "%-6s %12.4f %14.4f %12.0f %8.3f%s\n", l, c / lc, r / lr, s * 1e3, s / ls,
            c <= lc && r <= lr && s <= 0.5 * ls ? "  meets all" : ""}'
done
