#!/usr/bin/env bash
# The GPU particles beside LÖVE 11.4's ParticleSystem: N white 8 x 8 pixel
# particles on the same grid in an 800 x 600 window under one Xvfb, vsync
# off. Ours (bench/particles_bench.cpp, vh_particles_bench) simulates and
# draws all 65,536 slots every frame whatever N is; LÖVE updates and draws its
# N particles. Both run as whole processes pinned to one core, alternating,
# for ROUNDS rounds (default 5); the figures are medians of the per-run
# medians, with the ratio ours / LÖVE. Before timing, both draw one frame of
# 5,000 particles (no two on one cell) and must light the same pixels count.
# Then each side searches, in its own process, the largest count whose median
# frame takes at most 16.7 ms (counts doubling from 1,000 up to the ring's
# 65,536, then six halvings of the bracket; see the programs' "search"
# mode), alternating for ROUNDS rounds; printed are the median counts and the
# ratio ours / LÖVE (at least 1 meets the goal).
# Then the in-process figures of our side alone (update and draw with no live
# particle and with 65,536, bursts of 65,536 and of 256 with bytes uploaded).
# Installs love and xvfb with apt-get when missing.
#
#   bench/compare-love-particles.sh [build-dir] [rounds] [frames]   (default: build 5 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
frames=${3:-60}
core=${VH_BENCH_CORE:-1}

# shellcheck source=bench/love_common.sh
. bench/love_common.sh
love_setup "$build" vh_particles_bench
ours="$build/bench/vh_particles_bench"
theirs=(love bench/love_particles)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

ourLit=$(taskset -c "$core" "$ours" check 5000 2>/dev/null | field lit)
theirLit=$(taskset -c "$core" "${theirs[@]}" check 5000 2>/dev/null | field lit)
if [ -z "$ourLit" ] || [ "$ourLit" != "$theirLit" ]; then
    echo "the two scenes disagree: lit pixels ours=$ourLit love=$theirLit" >&2
    exit 1
fi
echo "both scenes light $ourLit pixels with 5000 particles"

printf '%-9s %12s %12s %8s\n' particles "ours(ms)" "love(ms)" "ratio"
for n in 10000 65536; do
    : >"$work/ours"
    : >"$work/love"
    for ((round = 0; round < rounds; round++)); do
        # Which side runs first alternates from round to round.
        for side in $( ((round % 2)) && echo "love ours" || echo "ours love"); do
            case $side in
                ours) taskset -c "$core" "$ours" frame "$n" "$frames" 2>/dev/null | field frame_ms >>"$work/ours" ;;
                love) taskset -c "$core" "${theirs[@]}" frame "$n" "$frames" 2>/dev/null | field frame_ms >>"$work/love" ;;
            esac
        done
    done
    o=$(median <"$work/ours")
    l=$(median <"$work/love")
    printf '%-9s %12s %12s %8s\n' "$n" "$o" "$l" "$(ratio "$o" "$l")"
done

: >"$work/ours"
: >"$work/love"
for ((round = 0; round < rounds; round++)); do
    for side in $( ((round % 2)) && echo "love ours" || echo "ours love"); do
        case $side in
            ours) taskset -c "$core" "$ours" search 2>/dev/null | field count >>"$work/ours" ;;
            love) taskset -c "$core" "${theirs[@]}" search 2>/dev/null | field count >>"$work/love" ;;
        esac
    done
done
o=$(median <"$work/ours")
l=$(median <"$work/love")
echo "particles at 16.7 ms per frame or less (medians of $rounds searches):"
printf '%-9s %12s %12s %8s\n' "" ours love ratio
printf '%-9s %12s %12s %8s\n' count "$o" "$l" "$(ratio "$o" "$l")"

SDL_VIDEODRIVER=offscreen taskset -c "$core" "$ours" internal "$rounds"
