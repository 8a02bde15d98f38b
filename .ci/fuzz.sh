#!/usr/bin/env bash
# The fuzz targets: builds them with clang, replays every seed, every kept
# crash input and every damaged case under the sanitizers, then fuzzes each
# target for a minute (KIT_FUZZ_SECONDS; 0 replays only). Any crash, leak,
# time-out or out-of-memory report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
seconds=${KIT_FUZZ_SECONDS:-60}
build=build-fuzz

# clang and the libFuzzer runtime.
missing=()
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
if ((${#missing[@]})); then
    echo "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_FUZZ=ON -DBUILD_TESTING=OFF \
    >/dev/null
cmake --build "$build" -j"$jobs"
bin=$build/bin

# target:seed directory. Both editions start from the same containers.
targets=(rorerar_1_04:rorerar rorerar_1_03:rorerar decode_stages:decode_stages zadero:zadero
         output_names:output_names library:library png_writer:png_writer edited:edited encoder:encoder
         repack:rorerar)

# Inputs of at most 4 KiB never need a block of more than a few MiB: a
# larger one is a broken memory bound. The targets of the whole conversion
# and extraction also check each run against the bound of its own input
# (fuzz/memory_bound.h), and leave out inputs whose bound passes 16 MiB.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=16 -timeout=10)

# The seeds as the encoder makes them today, beside the committed ones.
rm -rf "$build/seeds"
"$bin/kit_fuzz_seeds" "$build/seeds"

# Inputs that must run cleanly once each: seeds, kept crash inputs (under
# fuzz/crashes/<target>), and the damaged cases of the end-to-end tests for
# the targets that read them.
replay_inputs() {
    local target=$1 seeds=$2
    find fuzz/seeds/"$seeds" "$build/seeds/$seeds" -type f
    if [[ -d fuzz/crashes/$target ]]; then find fuzz/crashes/"$target" -type f; fi
    case $target in
    rorerar_*) find tests/hostile/cases -type f \( -name '*.hg3' -o -name '*.hg2' \) ;;
    zadero) find tests/hostile/cases -type f -name '*.zt' ;;
    esac
}

echo "== replaying seeds, kept crash inputs and damaged cases"
for entry in "${targets[@]}"; do
    target=${entry%%:*}
    mapfile -t inputs < <(replay_inputs "$target" "${entry#*:}")
    if ! "$bin/fuzz_$target" "${limits[@]}" "${inputs[@]}" >"$build/replay_$target.log" 2>&1; then
        tail -n 40 "$build/replay_$target.log"
        echo "fuzz_$target fails on a replayed input (log: $build/replay_$target.log)"
        exit 1
    fi
    echo "fuzz_$target: ${#inputs[@]} inputs"
done

if ((seconds == 0)); then exit 0; fi
echo "== fuzzing each target for ${seconds}s, all at once"
pids=()
for entry in "${targets[@]}"; do
    target=${entry%%:*}
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    rm -rf "$corpus" "$findings"
    mkdir -p "$corpus" "$findings"
    cp fuzz/seeds/"${entry#*:}"/* "$corpus"/
    "$bin/fuzz_$target" -max_total_time="$seconds" "${limits[@]}" -max_len=4096 -print_final_stats=1 \
        -dict=fuzz/kit.dict -artifact_prefix="$findings/" "$corpus" >"$build/fuzz_$target.log" 2>&1 &
    pids+=("$!:$target")
done

failed=0
for entry in "${pids[@]}"; do
    pid=${entry%%:*}
    target=${entry#*:}
    if ! wait "$pid"; then
        failed=1
        grep -E '^==[0-9]+== ?ERROR|^SUMMARY' "$build/fuzz_$target.log" | head -n 5 || true
        echo "fuzz_$target found something: $(ls "$build/findings/$target") (log: $build/fuzz_$target.log)"
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz_$target.log")
    echo "fuzz_$target: $runs runs, corpus $(ls "$build/corpus/$target" | wc -l) inputs"
done
exit "$failed"
