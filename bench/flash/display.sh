#!/usr/bin/env bash
# Advances and draws a movie of about 1000 characters with a render handler
# that draws nothing, for 0 to 400 animated clips, by its root clip and through
# its movie root as the game drives it, and a menu frame with 50 clips that run
# a script every frame (flint_bench).
# Usage: bench/flash/display.sh [release build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
cd "$build"
./bench/flash/flint_bench --benchmark_filter='BM_AdvanceAndDisplay|BM_RootFrame|BM_ScriptedMenuFrame' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true | grep -E "median|mean"
