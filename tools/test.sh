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

# The test suites each take one of $jobs "cpus" slots; the fuzz targets, which
# run for a fixed time whatever they get, take none and start all at once
# beside them instead of queueing for the cores.
resources=$PWD/build/test/ctest-resources.json
slots=$(seq -s, -f '{"id":"%g","slots":1}' 0 $((jobs - 1)))
printf '{"version":{"major":1,"minor":0},"local":[{"cpus":[%s]}]}\n' "$slots" >"$resources"
fuzz_targets=$(ctest --test-dir build/test -N -L fuzz | sed -n 's/^Total Tests: //p')
ctest --preset test -j "$((jobs + ${fuzz_targets:-0}))" --resource-spec-file "$resources"

# The multiplayer library's tests again under ThreadSanitizer: its locks and
# the values it shares between threads.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan
