#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: under the sanitizers, but for
# the game's tests, which run from an optimised build without them. The
# optimised build of the game and the benchmarks (gcc) is compiled first, so
# that both compilers see every change. docs/CI.md has the time budget, which
# build runs which tests and why, and how to measure it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
# The game's tests run from an optimised build without the sanitizers
# (docs/CI.md says which executables and why).
cmake --preset fast >/dev/null
cmake --build --preset fast -j "$jobs"

# The fuzz targets take no core slot (see CMakeLists.txt): they start all at
# once beside the test suites.
fuzz_targets=$(ctest --test-dir build/test -N -L fuzz | sed -n 's/^Total Tests: //p')
ctest --preset test -j "$((jobs + ${fuzz_targets:-0}))"
ctest --preset fast -j "$jobs"

# The multiplayer library's tests, and the audio engine's threaded ones,
# again under ThreadSanitizer: their locks and the values they share between
# threads.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan
