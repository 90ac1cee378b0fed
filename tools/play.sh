#!/usr/bin/env bash
# Sets up, builds and runs the game: in a window when a display is present,
# else headless on Mesa. Extra arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
root=${NITROLANE_ROOT:-$PWD/run}
mkdir -p "$root/app/native/data" "$root/data"
python3 tools/stringpack/barwriter.py "$root/app/native/data"
python3 tools/packs/packwriter.py "$root/app/native/data"
python3 tools/career/careerwriter.py "$root/app/native/data"
/usr/bin/python3 tools/fontgen/fontgen.py sample "$root/app/native/data"
backend=()
[[ -n "${DISPLAY:-}" ]] || backend=(--headless)
exec build/release/app/nitrolane "${backend[@]}" --root "$root" "$@"
