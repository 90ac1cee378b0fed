#!/usr/bin/env bash
# Sets up, builds and runs the game: in a window when a display is present,
# else headless on Mesa. Extra arguments go to the launcher.
#
# The root folder (the game's save folder "data/" and its data folder
# "app/native/data/") lies where a Linux user expects a game's data:
# $XDG_DATA_HOME/nitrolane, else ~/.local/share/nitrolane; NITROLANE_ROOT or
# --root DIR chooses another. The saves outlive the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${NITROLANE_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/nitrolane}
args=()
while (($#)); do
    if [[ $1 == --root && $# -ge 2 ]]; then
        root=$2
        shift 2
    else
        args+=("$1")
        shift
    fi
done
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
mkdir -p "$root/app/native/data" "$root/data"
root=$(cd "$root" && pwd)
# The sample data set, written by the build (tools/sampledata), is what the
# game reads; a player's own "oconf.bar" (the service it signs in to) is kept.
oconf="$root/app/native/data/oconf.bar"
[[ -f "$oconf" ]] && cp -a "$oconf" "$root/oconf.bar.keep"
cp -a build/release/sample_data/. "$root/app/native/data/"
[[ -f "$root/oconf.bar.keep" ]] && mv "$root/oconf.bar.keep" "$oconf"
backend=()
[[ -n "${DISPLAY:-}" ]] || backend=(--headless)
exec build/release/app/nitrolane "${backend[@]}" --root "$root" "${args[@]}"
