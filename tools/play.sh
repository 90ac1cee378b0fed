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
# The sample data set, written by the build (tools/sampledata), is what the
# game reads.
cp -a build/release/sample_data/. "$root/app/native/data/"
backend=()
[[ -n "${DISPLAY:-}" ]] || backend=(--headless)
exec build/release/app/nitrolane "${backend[@]}" --root "$root" "$@"
