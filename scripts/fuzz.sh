#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build directory, then runs each from
# its committed seed corpus for a bounded time:
#   - state: the processor's saved-state block (tests/fuzz/corpus);
#   - chunk: whole VST3 component chunks through the VST3 wrapper's state
#     loading (tests/fuzz/chunk-corpus).
# Fails on any finding; its reproducer is kept under build-fuzz/fuzz-<name>/findings.
#
#   scripts/fuzz.sh [seconds]      per fuzzer; default: $OMBREL_FUZZ_SECONDS, else 120
#
# OMBREL_FUZZ_RUNS and OMBREL_FUZZ_SEED make the run repeatable: a fixed seed
# and a fixed number of inputs give the same inputs on every run of the same
# code, so CI does not go red on a finding that a later run might not meet
# (the time limit then only caps a slow machine). OMBREL_FUZZERS picks which
# to run (default: "state chunk").
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${OMBREL_FUZZ_SECONDS:-120}}"
fuzzers="${OMBREL_FUZZERS:-state chunk}"
build=build-fuzz

scripts/install-deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOMBREL_BUILD_FUZZERS=ON -DOMBREL_SANITIZE=address,undefined \
    -DOMBREL_BUILD_TESTS=OFF -DOMBREL_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel "$(nproc)" --target OmbrelStateFuzzer OmbrelChunkFuzzer

# name, program, seed corpus, dictionary
run() {
    local name="$1" program="$2" seeds="$3" dict="$4"
    # The fuzzer adds what it learns to a working copy, never to the seeds.
    local work="$build/fuzz-$name"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/findings"
    cp "$seeds"/* "$work/corpus/"

    set +e
    local fuzzStart
    fuzzStart=$(date +%s)
    "$build/tests/fuzz/$program" "$work/corpus" \
        -max_total_time="$seconds" ${OMBREL_FUZZ_RUNS:+-runs="$OMBREL_FUZZ_RUNS"} \
        ${OMBREL_FUZZ_SEED:+-seed="$OMBREL_FUZZ_SEED"} -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=256 -dict="$dict" -artifact_prefix="$work/findings/" -print_final_stats=1 \
        > "$work/fuzz.log" 2>&1
    local status=$?
    set -e

    tail -n 40 "$work/fuzz.log"
    local runs
    runs=$(grep -a '^stat::number_of_executed_units' "$work/fuzz.log" | awk '{print $2}')
    echo "$name fuzzer: $(( $(date +%s) - fuzzStart )) s, ${runs:-?} inputs, exit status ${status}, findings: $(ls "$work/findings" | wc -l)"
    return "$status"
}

status=0
for name in $fuzzers; do
    case "$name" in
        state) run state OmbrelStateFuzzer tests/fuzz/corpus tests/fuzz/state.dict || status=1 ;;
        chunk) run chunk OmbrelChunkFuzzer tests/fuzz/chunk-corpus tests/fuzz/chunk.dict || status=1 ;;
        *) echo "unknown fuzzer: $name" >&2; status=1 ;;
    esac
done
exit "$status"
