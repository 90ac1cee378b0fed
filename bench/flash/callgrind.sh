#!/usr/bin/env bash
# Instruction counts under callgrind, which do not depend on the machine's
# load: the interpreter loop per iteration (flint_bench against lua5.4, each
# the difference between runs of 200,000 and 100,000 iterations, so that
# start-up drops out; lua's the median of five such differences), and
# loading the large compressed movie against zlib's inflating of its body
# inside the same run.
# Usage: bench/flash/callgrind.sh [release build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
bench="$build/bench/flash/flint_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

collected() { grep -h "Collected" "$1" | awk '{print $NF}'; }

for n in 100000 200000; do
  /usr/bin/python3 "$here/make_bench_actions.py" "$work/loop$n.bin" $n
  NL_BENCH_ACTIONS="$work/loop$n.bin" NL_BENCH_ITERATIONS=$n valgrind --tool=callgrind \
    --callgrind-out-file="$work/flint$n.out" "$bench" --benchmark_filter=BM_ActionLoop \
    --benchmark_min_time=0 > "$work/flint$n.log" 2>&1
done
flint=$(( ($(collected "$work/flint200000.log") - $(collected "$work/flint100000.log")) / 100000 ))
# lua5.4 seeds its string hashes at random, so its count moves from run to
# run (by a tenth and more): the median of five runs, with the range.
luas=()
for r in 1 2 3 4 5; do
  for n in 100000 200000; do
    valgrind --tool=callgrind --callgrind-out-file="$work/lua$n.out" lua5.4 "$here/loop.lua" $n 1 \
      > "$work/lua$n.log" 2>&1
  done
  luas+=($(( ($(collected "$work/lua200000.log") - $(collected "$work/lua100000.log")) / 100000 )))
done
sorted=($(printf '%s\n' "${luas[@]}" | sort -n))
lua=${sorted[2]}
awk -v f="$flint" -v l="$lua" -v lo="${sorted[0]}" -v hi="${sorted[4]}" \
  'BEGIN {printf "loop: flint %d, lua5.4 %d (median of 5; %d to %d) instructions an iteration (%.2fx; %.2fx to %.2fx)\n",
          f, l, lo, hi, f / l, f / hi, f / lo}'

/usr/bin/python3 "$here/make_bench_movie.py" "$work/movie.swf"
NL_BENCH_MOVIE="$work/movie.swf" valgrind --tool=callgrind --callgrind-out-file="$work/movie.out" "$bench" \
  --benchmark_filter=BM_LoadCompressedMovie --benchmark_min_time=0 > "$work/movie.log" 2>&1
callgrind_annotate --inclusive=yes "$work/movie.out" 2>/dev/null |
  awk '/movie_def_impl::read\(/ {gsub(",", "", $1); read = $1}
       /inflate_read\(/ {gsub(",", "", $1); body = $1}
       END {printf "loading: %d instructions, inflating the body %d (%.2fx)\n", read, body, read / body}'
