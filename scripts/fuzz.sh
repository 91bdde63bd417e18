#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build directory, then runs the
# saved-state fuzzer from the committed seed corpus for a bounded time.
# Fails on any finding; its reproducer is kept under build-fuzz/fuzz-state/findings.
#
#   scripts/fuzz.sh [seconds]      default: $OMBREL_FUZZ_SECONDS, else 120
#
# OMBREL_FUZZ_RUNS and OMBREL_FUZZ_SEED make the run repeatable: a fixed seed
# and a fixed number of inputs give the same inputs on every run of the same
# code, so CI does not go red on a finding that a later run might not meet
# (the time limit then only caps a slow machine).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${OMBREL_FUZZ_SECONDS:-120}}"
build=build-fuzz

scripts/install-deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOMBREL_BUILD_FUZZERS=ON -DOMBREL_SANITIZE=address,undefined \
    -DOMBREL_BUILD_TESTS=OFF -DOMBREL_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel "$(nproc)" --target OmbrelStateFuzzer

# The fuzzer adds what it learns to a working copy, never to the seeds.
work="$build/fuzz-state"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
cp tests/fuzz/corpus/* "$work/corpus/"

set +e
fuzzStart=$(date +%s)
"$build/tests/fuzz/OmbrelStateFuzzer" "$work/corpus" \
    -max_total_time="$seconds" ${OMBREL_FUZZ_RUNS:+-runs="$OMBREL_FUZZ_RUNS"} \
    ${OMBREL_FUZZ_SEED:+-seed="$OMBREL_FUZZ_SEED"} -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -dict=tests/fuzz/state.dict -artifact_prefix="$work/findings/" -print_final_stats=1 \
    > "$work/fuzz.log" 2>&1
status=$?
set -e

tail -n 40 "$work/fuzz.log"
runs=$(grep -a '^stat::number_of_executed_units' "$work/fuzz.log" | awk '{print $2}')
echo "state fuzzer: $(( $(date +%s) - fuzzStart )) s, ${runs:-?} inputs, exit status ${status}, findings: $(ls "$work/findings" | wc -l)"
exit "$status"
