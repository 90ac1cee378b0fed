#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite under the sanitizers. The
# optimised build of the game and the benchmarks (gcc) is compiled first, so
# that both compilers see every change. docs/CI.md has the time budget and how
# to measure it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"

# The fuzz targets take no core slot (see CMakeLists.txt): they start all at
# once beside the test suites.
fuzz_targets=$(ctest --test-dir build/test -N -L fuzz | sed -n 's/^Total Tests: //p')
ctest --preset test -j "$((jobs + ${fuzz_targets:-0}))"

# The multiplayer library's tests, and the audio engine's threaded ones,
# again under ThreadSanitizer: their locks and the values they share between
# threads.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan
