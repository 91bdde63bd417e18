#!/usr/bin/env bash
# Builds the tests with clang's sanitizers and runs them under a virtual
# display:
#   - AddressSanitizer with UndefinedBehaviorSanitizer: the unit tests, and the
#     host stress and saved-state tests driving the VST3 bundle (built with the
#     same flags), damaged component chunks included;
#   - ThreadSanitizer: the concurrency tests (state calls racing the audio
#     thread).
# Every finding stops the run and fails the script. Each build compiles JUCE
# again, so it keeps its own directory and only the targets it runs; later
# runs rebuild incrementally.
#
# Environment: OMBREL_JOBS (parallel jobs, default 2), OMBREL_SANITIZER_BUILD_ROOT
# (where the two build directories go, default build-sanitizers in the
# repository), OMBREL_STRESS_SCALE (share of the stress test's counts, default
# 0.25 here: the sanitized plug-in runs several times slower).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${OMBREL_JOBS:-2}"
buildRoot="${OMBREL_SANITIZER_BUILD_ROOT:-$root/build-sanitizers}"
suppressions="$root/tests/sanitizers"
started=$(date +%s)

elapsed() { echo "$(( $(date +%s) - started )) s"; }

configure() {
    local dir="$1" sanitizers="$2"
    # -O1 keeps the builds and the runs bearable; -g1 gives findings file and
    # line. NDEBUG as in the ordinary builds, so JUCE's assertions stay out.
    cmake -S "$root" -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
        -DOMBREL_SANITIZE="$sanitizers" \
        -DOMBREL_BUILD_TESTS=ON -DOMBREL_BUILD_BENCHMARKS=OFF -DOMBREL_BUILD_FUZZERS=OFF \
        > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}

symbolizer="$(command -v llvm-symbolizer || ls /usr/lib/llvm-*/bin/llvm-symbolizer 2>/dev/null | head -n 1 || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer" TSAN_SYMBOLIZER_PATH="$symbolizer"

mkdir -p "$buildRoot"

#------------------------------------------------------------------------------
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
asan="$buildRoot/address-undefined"
configure "$asan" "address,undefined"
cmake --build "$asan" --target OmbrelTests OmbrelHostTests -j "$jobs"
echo "   built after $(elapsed)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"

xvfb-run -a "$asan/tests/OmbrelTests"
OMBREL_STRESS_SCALE="${OMBREL_STRESS_SCALE:-0.25}" \
    xvfb-run -a "$asan/tests/OmbrelHostTests" --gtest_filter='Stress.*:StateHost.*'
echo "   tests passed after $(elapsed)"

#------------------------------------------------------------------------------
echo "== ThreadSanitizer"
tsan="$buildRoot/thread"
configure "$tsan" "thread"
cmake --build "$tsan" --target OmbrelTests -j "$jobs"
echo "   built after $(elapsed)"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"

# The concurrency tests are those whose suite or name says so.
filter="$("$tsan/tests/OmbrelTests" --gtest_list_tests \
          | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' \
          | grep -i 'concurren' | paste -sd ':' || true)"

if [ -z "$filter" ]; then
    echo "no concurrency tests found in OmbrelTests" >&2
    exit 1
fi

xvfb-run -a "$tsan/tests/OmbrelTests" --gtest_filter="$filter"
echo "== sanitizers clean after $(elapsed)"
