#!/usr/bin/env bash
# Advances and draws a movie of about 1000 characters with a render handler
# that draws nothing, for 0 to 400 animated clips, by its root clip and through
# its movie root as the game drives it (flint_bench).
# Usage: bench/flash/display.sh [release build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
cd "$build"
./bench/flash/flint_bench --benchmark_filter='BM_AdvanceAndDisplay|BM_RootFrame' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true | grep -E "median|mean"
