#!/usr/bin/env bash
# Loads a large compressed movie with the movie loader (flint_bench) and
# inflates the same movie's body with python's zlib alone.
# Usage: bench/flash/movie.sh [release build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
movie=$(mktemp --suffix=.swf)
trap 'rm -f "$movie"' EXIT
/usr/bin/python3 "$here/make_bench_movie.py" "$movie"
echo "movie: $(stat -c %s "$movie") bytes"

NL_BENCH_MOVIE="$movie" "$build/bench/flash/flint_bench" --benchmark_filter=BM_LoadCompressedMovie \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true | grep -E "median|mean"

/usr/bin/python3 - "$movie" <<'PY'
import statistics, sys, time, zlib
data = open(sys.argv[1], 'rb').read()
times = []
for _ in range(5):
    start = time.perf_counter()
    body = zlib.decompress(data[8:])
    times.append((time.perf_counter() - start) * 1000)
print("python zlib inflating the body (%d bytes): median %.1f ms, mean %.1f ms"
      % (len(body), statistics.median(times), statistics.mean(times)))
PY
