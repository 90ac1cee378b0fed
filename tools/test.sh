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

# A build started in the background at the lowest priority, beside a CTest
# run: the suites leave cores idle (the network races keep to real time,
# tests wait for their peers), and the build takes only that idle time.
# Its output goes to a log, shown when it fails.
background=()
background_build() {
  local preset=$1
  mkdir -p build
  # A process group of its own, so that a failed run stops the whole build.
  setsid -w bash -c 'cmake --preset "$1" >/dev/null && exec nice -n 19 cmake --build --preset "$1" -j "$2"' \
    build "$preset" "$jobs" >"build/$preset-build.log" 2>&1 &
  background+=($!)
}
finish_build() {
  local preset=$1 pid=$2
  if ! wait "$pid"; then
    cat "build/$preset-build.log"
    echo "test.sh: the $preset build failed" >&2
    exit 1
  fi
  tail -n 1 "build/$preset-build.log"
}
trap 'for pid in "${background[@]}"; do kill -- "-$pid" "$pid" 2>/dev/null || true; done' EXIT

# The game's tests run from an optimised build without the sanitizers
# (docs/CI.md says which executables and why): it compiles while the
# sanitizer build's entries run.
background_build fast
fast_build=${background[-1]}

# The fuzz targets take no core slot (see CMakeLists.txt): they start all at
# once beside the test suites.
fuzz_targets=$(ctest --test-dir build/test -N -L fuzz | sed -n 's/^Total Tests: //p')
ctest --preset test -j "$((jobs + ${fuzz_targets:-0}))"
finish_build fast "$fast_build"

# The multiplayer library's tests, and the audio engine's threaded ones,
# again under ThreadSanitizer: their locks and the values they share between
# threads. Their build compiles while the optimised game's entries run.
background_build tsan
tsan_build=${background[-1]}
ctest --preset fast -j "$jobs"
finish_build tsan "$tsan_build"
ctest --preset tsan
