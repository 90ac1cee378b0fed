#!/bin/bash
# Instructions per draw of the driver and hand loops of travik_draw_gl_bench,
# counted by callgrind: the inclusive cost of the per-draw function divided
# by its calls (benchmark loop included, start-up excluded). Counts do not
# depend on machine load, unlike the benchmark's times.
#   callgrind_per_draw.sh build/release/bench/drawgl/travik_draw_gl_bench OneMaterial TwoMaterials
set -euo pipefail
bench=$(realpath "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for config in "$@"; do
    for side in driverDraws handDraws; do
        out="$work/$side.$config.out"
        valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" \
            --benchmark_filter="^$side/$config\$" --benchmark_min_time=0.05 >/dev/null 2>&1
        line=$(callgrind_annotate --inclusive=yes --tree=calling "$out" 2>/dev/null |
            grep ">.*$side.*lambda(int)#1}>::_M_invoke" | head -1)
        cost=$(echo "$line" | awk '{gsub(",", "", $1); print $1}')
        calls=$(echo "$line" | grep -o '([0-9,]*x)' | tr -d '(),x')
        echo "$config $side $((cost / calls))"
    done
done
