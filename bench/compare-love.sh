#!/usr/bin/env bash
# Bunnymark beside LÖVE 11.4: the engine's script-driven scene
# (bench/bunnymark.cpp, vh_bunnymark) and the same scene in LÖVE
# (bench/love_bunnymark/), both in an 800 x 600 window under one Xvfb, vsync
# off. Each side finds the sprite count whose median frame takes 16.7 ms, in
# two modes: "fill" draws every sprite, "clip" clips drawing to a 2 x 2
# rectangle so that the cost of filling pixels drops out. The two programs
# run as whole processes pinned to one core, alternating, for ROUNDS rounds
# (default 5); the figures are the medians and the ratio ours / LÖVE's
# (above 1: more sprites than LÖVE). Before timing, both move 1000 bunnies
# for 200 frames and must agree on where they end up. The last two columns
# are the median frame with no sprites (clear and present under Xvfb): when
# the machine is busy that alone can exceed the budget, and both counts
# drop to 0.
# Installs love and xvfb with apt-get when missing.
#
#   bench/compare-love.sh [build-dir] [rounds]     (default: build 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
core=${VH_BENCH_CORE:-1}

missing=""
command -v love >/dev/null || missing="$missing love"
command -v Xvfb >/dev/null || missing="$missing xvfb"
if [ -n "$missing" ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends $missing
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vh_bunnymark >/dev/null
ours="$build/bench/vh_bunnymark"
theirs=(love bench/love_bunnymark)

# One X server for both sides, on the first free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=":$display"
unset SDL_VIDEODRIVER
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

field() { awk -v key="$1" '$1 == key { print $2 }'; }
# "count N ms M empty E": the count and the empty frame's milliseconds.
counts() { awk '$1 == "count" { print $2, $6 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ourSum=$(taskset -c "$core" "$ours" check 1000 200 2>/dev/null | field checksum)
theirSum=$(taskset -c "$core" "${theirs[@]}" check 1000 200 2>/dev/null | field checksum)
if [ -z "$ourSum" ] || [ "$ourSum" != "$theirSum" ]; then
    echo "the two scenes disagree: checksum ours=$ourSum love=$theirSum" >&2
    exit 1
fi
echo "both scenes agree after 200 frames of 1000 bunnies (checksum $ourSum)"

printf '%-6s %14s %14s %8s %16s %16s\n' mode "ours(sprites)" "love(sprites)" ratio "ours empty(ms)" "love empty(ms)"
for mode in fill clip; do
    : >"$work/ours"
    : >"$work/love"
    for ((round = 0; round < rounds; round++)); do
        taskset -c "$core" "$ours" search "$mode" 2>/dev/null | counts >>"$work/ours"
        taskset -c "$core" "${theirs[@]}" search "$mode" 2>/dev/null | counts >>"$work/love"
    done
    a=$(cut -d' ' -f1 "$work/ours" | median)
    b=$(cut -d' ' -f1 "$work/love" | median)
    ae=$(cut -d' ' -f2 "$work/ours" | median)
    be=$(cut -d' ' -f2 "$work/love" | median)
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
    printf '%-6s %14s %14s %8s %16s %16s\n' "$mode" "$a" "$b" "$ratio" "$ae" "$be"
done
