#!/usr/bin/env bash
# The interpreter loop of 10^6 iterations (flint_bench) against the same loop
# in lua5.4, and the collection pass over 10,000 objects.
# Usage: bench/flash/avm1.sh [release build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
code=$(mktemp --suffix=.bin)
trap 'rm -f "$code"' EXIT
/usr/bin/python3 "$here/make_bench_actions.py" "$code"
NL_BENCH_ACTIONS="$code" taskset -c 0 "$build/bench/flash/flint_bench" --benchmark_filter='BM_ActionLoop|BM_CollectionPass' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true | grep -E "median"
taskset -c 0 lua5.4 "$here/loop.lua" 1000000 5
