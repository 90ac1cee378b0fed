#!/usr/bin/env bash
# Reads one large generated XML document node by node with our 8-bit and wide
# readers (io_bench) and with xmllint's streaming reader, and prints MB/s of
# each.
# Usage: bench/io/xml.sh [release build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
document=$(mktemp --suffix=.xml)
trap 'rm -f "$document"' EXIT
/usr/bin/python3 "$here/make_bench_xml.py" "$document"
size=$(stat -c %s "$document")
echo "document: $size bytes"

NL_BENCH_XML="$document" "$build/bench/io/io_bench" --benchmark_filter='BM_XmlRead' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "_median"

/usr/bin/python3 - "$document" "$size" <<'PY'
import statistics, subprocess, sys, time
times = []
for _ in range(5):
    start = time.perf_counter()
    subprocess.run(["xmllint", "--stream", "--noout", sys.argv[1]], check=True)
    times.append(time.perf_counter() - start)
median = statistics.median(times)
print("xmllint --stream --noout: median %.1f ms, %.1f MB/s" % (median * 1000, int(sys.argv[2]) / median / 1e6))
PY
