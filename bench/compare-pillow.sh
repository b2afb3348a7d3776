#!/usr/bin/env bash
# Runs the pixel-buffer fills (bench/fill_bench.cpp) beside Pillow's ImageDraw
# drawing the same shapes on the same buffers. Both sides run as processes
# pinned to one core, the side that goes first alternating from round to
# round; each process draws its shape three times and prints the median
# draw in milliseconds, timed inside the process on both sides. The summary
# gives Pillow's time / ours, which is ours / Pillow's speed (above 1: ours is
# faster). Each round's pictures are compared: equal pixels must reach the
# scene's threshold (the shapes' edge rules differ slightly between the two).
# Installs python3-pil with apt-get when missing.
#
#   bench/compare-pillow.sh [build-dir]     (ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
# Debian's interpreter: python3-pil installs for it, whatever else is on PATH.
py=/usr/bin/python3
vh_install "$py -c 'import PIL'" python3-pil
vh_build vh_fill_bench
bench="$vh_build/bench/vh_fill_bench"
vh_meta figures "median ms of three draws inside each process"
vh_meta checked "every round's two pictures, pixel by pixel, against each scene's share of equal pixels"

# name, minimum share of equal pixels
scenes="flood_uniform:1 flood_checker:1 polygon:0.999 rect:1 ellipse:0.999 rounded:0.999 outline:0.99"
for entry in $scenes; do
    name=${entry%%:*}
    need=${entry##*:}
    "$bench" scene "$name" >"$vh_work/scene"
    read -r width height <"$vh_work/scene"
    row="$name, $width x $height (ms)"
    vh_ratio "$row" pillow ours
    worst=1
    for ((round = 0; round < vh_rounds; round++)); do
        for side in $(vh_order "$round" ours pillow); do
            case $side in
                ours) vh_record "$row" ours "$(vh_pinned "$bench" run "$name" "$vh_work/ours.raw" 3)" ;;
                pillow) vh_record "$row" pillow "$(vh_pinned "$py" bench/fill_pillow.py "$name" "$vh_work/scene" \
                    "$vh_work/pillow.raw" 3)" ;;
            esac
        done
        equal=$("$py" - "$vh_work/ours.raw" "$vh_work/pillow.raw" "$width" "$height" <<'PY'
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
    echo "$name: $worst of the pixels equal (at least $need needed)"
    if awk -v e="$worst" -v n="$need" 'BEGIN { exit !(e < n) }'; then
        echo "$name: the pictures differ: $worst of the pixels equal, $need needed" >&2
        exit 1
    fi
done
# The gradient fill has no counterpart in Pillow: ours alone.
"$bench" scene gradient >"$vh_work/scene"
read -r width height <"$vh_work/scene"
for ((round = 0; round < vh_rounds; round++)); do
    vh_record "gradient, $width x $height (ms)" ours "$(vh_pinned "$bench" run gradient "$vh_work/ours.raw" 3)"
done
vh_footer
