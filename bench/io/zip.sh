#!/usr/bin/env bash
# Opens a large zip archive and inflates every member, with our zip reader
# (io_bench) and with python's zipfile, on the same archive made by python.
# Usage: bench/io/zip.sh [release build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
archive=$(mktemp --suffix=.zip)
trap 'rm -f "$archive"' EXIT
/usr/bin/python3 "$here/make_bench_zip.py" "$archive"
echo "archive: $(stat -c %s "$archive") bytes"

NL_BENCH_ZIP="$archive" "$build/bench/io/io_bench" --benchmark_filter=BM_ZipOpenAndInflateAll \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true | grep -E "median|mean"

/usr/bin/python3 - "$archive" <<'PY'
import statistics, sys, time, zipfile
times = []
for _ in range(5):
    start = time.perf_counter()
    with zipfile.ZipFile(sys.argv[1]) as archive:
        for info in archive.infolist():
            archive.read(info)
    times.append((time.perf_counter() - start) * 1000)
print("python zipfile open and read every member: median %.1f ms, mean %.1f ms"
      % (statistics.median(times), statistics.mean(times)))
PY
