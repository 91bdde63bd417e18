#!/usr/bin/env bash
# Installs what is missing, builds both deliverables, the tests and the
# benchmarks, and runs every test. GUI tests need a display, so ctest runs
# under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"

xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build --output-on-failure --timeout 900 --parallel "$jobs" \
    2>&1 | tee build/ctest.log
