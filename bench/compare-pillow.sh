#!/usr/bin/env bash
# Runs the pixel-buffer fills (bench/fill_bench.cpp) beside Pillow's ImageDraw
# drawing the same shapes on the same buffers, and prints each side's speed in
# megapixels of buffer per second and the ratio ours / Pillow's (above 1 means
# faster than Pillow). Both sides run pinned to one core, alternating, for
# ROUNDS rounds (default 5) of three draws each; the figures are the medians.
# Each round's pictures are compared: equal pixels must reach the scene's
# threshold (the shapes' edge rules differ slightly between the two).
# Installs python3-pil with apt-get when missing.
#
#   bench/compare-pillow.sh [build-dir] [rounds]     (default: build 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
core=${VH_BENCH_CORE:-1}

# Debian's interpreter: python3-pil installs for it, whatever else is on PATH.
py=/usr/bin/python3
if ! "$py" -c "import PIL" 2>/dev/null; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq --no-install-recommends python3-pil
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vh_fill_bench >/dev/null
bench="$build/bench/vh_fill_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# name, minimum share of equal pixels
scenes="flood_uniform:1 flood_checker:1 polygon:0.999 rect:1 ellipse:0.999 rounded:0.999 outline:0.99"
printf '%-14s %12s %12s %8s %10s\n' scene "ours(MP/s)" "pillow(MP/s)" ratio "equal"
for entry in $scenes; do
    name=${entry%%:*}
    need=${entry##*:}
    "$bench" scene "$name" >"$work/scene"
    read -r width height <"$work/scene"
    : >"$work/ours"
    : >"$work/pillow"
    worst=1
    for ((round = 0; round < rounds; round++)); do
        # Which side runs first alternates from round to round.
        for side in $( ((round % 2)) && echo "pillow ours" || echo "ours pillow"); do
            case $side in
                ours) taskset -c "$core" "$bench" run "$name" "$work/ours.raw" 3 >>"$work/ours" ;;
                pillow) taskset -c "$core" "$py" bench/fill_pillow.py "$name" "$work/scene" "$work/pillow.raw" 3 \
                    >>"$work/pillow" ;;
            esac
        done
        equal=$("$py" - "$work/ours.raw" "$work/pillow.raw" "$width" "$height" <<'PY'
import sys
from PIL import Image, ImageChops
size = (int(sys.argv[3]), int(sys.argv[4]))
a = Image.frombytes("RGBA", size, open(sys.argv[1], "rb").read())
b = Image.frombytes("RGBA", size, open(sys.argv[2], "rb").read())
r, g, bl, al = ImageChops.difference(a, b).split()
worst = ImageChops.lighter(ImageChops.lighter(r, g), ImageChops.lighter(bl, al))
print("%.6f" % (worst.histogram()[0] / (size[0] * size[1])))
PY
)
        worst=$(awk -v a="$worst" -v b="$equal" 'BEGIN { print (b < a) ? b : a }')
    done
    ours=$(median <"$work/ours")
    pillow=$(median <"$work/pillow")
    mp=$(awk -v w="$width" -v h="$height" 'BEGIN { print w * h / 1e6 }')
    printf '%-14s %12.1f %12.1f %8.2f %10s\n' "$name" "$(awk -v m="$mp" -v t="$ours" 'BEGIN { print m / (t / 1000) }')" \
        "$(awk -v m="$mp" -v t="$pillow" 'BEGIN { print m / (t / 1000) }')" \
        "$(awk -v a="$ours" -v b="$pillow" 'BEGIN { print b / a }')" "$worst"
    if awk -v e="$worst" -v n="$need" 'BEGIN { exit !(e < n) }'; then
        echo "  results differ: $worst of the pixels equal, $need needed" >&2
        status=1
    fi
done
# The gradient fill has no counterpart in Pillow: ours alone.
: >"$work/ours"
for ((round = 0; round < rounds; round++)); do
    taskset -c "$core" "$bench" run gradient "$work/ours.raw" 3 >>"$work/ours"
done
printf '%-14s %12.1f %12s\n' gradient "$(awk -v t="$(median <"$work/ours")" 'BEGIN { print 1.048576 / (t / 1000) }')" "-"
exit "${status:-0}"
