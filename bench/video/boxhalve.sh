#!/usr/bin/env bash
# Halves a 1024 x 1024 RGBA image with the engine's box filter (travik_video_bench)
# and with Pillow's reduce(2), the same 2 x 2 average, side by side.
# Usage: bench/video/boxhalve.sh [release build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}

"$build/bench/video/travik_video_bench" --benchmark_filter='BM_BoxHalve|BM_PixmanHalve' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true | grep -E "median"

/usr/bin/python3 - <<'PY'
import os, statistics, time
from PIL import Image
image = Image.frombytes("RGBA", (1024, 1024), os.urandom(1024 * 1024 * 4))
times = []
for _ in range(50):
    start = time.perf_counter()
    image.reduce(2)
    times.append((time.perf_counter() - start) * 1e6)
print("Pillow reduce(2), 1024x1024 RGBA: median %.0f us" % statistics.median(times))
PY
