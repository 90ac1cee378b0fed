#!/usr/bin/env bash
# Sets up, builds and runs the game: in a window when a display is present,
# else headless on Mesa. Extra arguments go to the launcher. The first start
# sets up and builds (the game, its data and the online game server); later
# ones start the built game at once, rebuilding first only what changed
# sources need, and quietly when nothing did.
#
# The root folder (the game's save folder "data/" and its data folder
# "app/native/data/") lies where a Linux user expects a game's data:
# $XDG_DATA_HOME/nitrolane, else ~/.local/share/nitrolane; NITROLANE_ROOT or
# --root DIR chooses another (an empty --root is refused, as the launcher
# refuses it; an empty NITROLANE_ROOT counts as unset). The saves outlive
# the checkout.
#
# Relative paths (--root DIR, NITROLANE_ROOT, --shot's FILE.png) are taken
# from the folder the command was run in, as any command's are: the script
# builds in the checkout, then starts the game from that folder.
set -euo pipefail
here=$(pwd)
checkout=$(cd "$(dirname "$0")/.." && pwd)
cd "$checkout"
root=${NITROLANE_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/nitrolane}
args=()
while (($#)); do
    if [[ $1 == --root && $# -ge 2 ]]; then
        # An empty root would be the folder the script is run in: the
        # launcher refuses it, and so does this, before anything is copied.
        if [[ -z $2 ]]; then
            echo "nitrolane: --root wants the root folder (DIR, under which app/native/data/ and data/ lie)" >&2
            exit 2
        fi
        root=$2
        shift 2
    else
        args+=("$1")
        shift
    fi
done
# Set-up runs again only when its package list changed since it last went
# through (or the build folder, which keeps the stamp, is gone): asking dpkg
# about every package takes seconds, comparing a checksum none.
stamp=build/setup.stamp
wanted=$(sha256sum tools/setup.sh | cut -d' ' -f1)
if [[ ! -f $stamp || $(<"$stamp") != "$wanted" ]]; then
    bash tools/setup.sh
    mkdir -p build
    echo "$wanted" >"$stamp"
fi
# Configure once; afterwards ninja itself re-runs CMake when a CMakeLists.txt
# changed and rebuilds only what the changed sources touch (nothing to do takes
# well under a second). Built here: the game, its sample data and the game
# server that tools/serve.sh's lobby starts for each online race; the
# benchmarks are tools/test.sh's business. A start with nothing to build says
# nothing of the build: ninja's look at the source folders and its "no work
# to do" are left out, everything else (what is built, an error) shows.
[[ -f build/release/build.ninja ]] || cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target nitrolane nitrolane_gameserver sample_data 2>&1 |
    { grep --line-buffered -v -E '^(\[[0-9]+/[0-9]+\] )?Re-checking globbed directories|^ninja: no work to do' || true; }
[[ $root == /* ]] || root="$here/$root"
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
cd "$here"
exec "$checkout/build/release/app/nitrolane" "${backend[@]}" --root "$root" "${args[@]}"
