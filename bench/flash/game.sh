#!/usr/bin/env bash
# Find on a 2,020-character tree and one full menu frame (touch, time step,
# drawing with a render handler that draws nothing), without scripts and with
# 50 clips running a script every frame (flint_bench).
# Usage: bench/flash/game.sh [release build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
cd "$build"
./bench/flash/flint_bench --benchmark_filter='BM_FindInTree|BM_MenuFrame' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true | grep -E "median|mean"
