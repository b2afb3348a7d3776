#!/usr/bin/env bash
# Plays a 1280x720, 30 fps clip of 300 frames (MPEG-4 Visual, written by
# vh_video_bench) through the video module's decode worker as fast as it goes,
# beside the ffmpeg tool decoding the same file to RGBA on one thread
# (-threads 1 -pix_fmt rgba -f null -). Prints frames per second for each side
# and the ratio ours / ffmpeg's (above 1 means faster than ffmpeg):
#   decode   the opener and the worker: decoding and conversion to RGBA
#   upload   the whole playback path, each frame uploaded into the video's
#            texture on a headless device (reported; ffmpeg has no counterpart)
# Every run is pinned to one core (VH_BENCH_CORE, default 1), the sides
# alternate, ROUNDS rounds (default 5), medians. Two timings, each the same on
# both sides: the whole process (wall clock around it, start-up included) and
# inside the process, from the end of the open to the end of the stream (ours:
# the worker's frames; ffmpeg: its -benchmark real time). Before timing, three
# frames of ours are compared with ffmpeg's, and every run's frame count must
# match ffmpeg's.
# Installs Debian's ffmpeg with apt-get when it is missing.
#
#   bench/compare-ffmpeg-video.sh [build-dir] [rounds]     (default: build 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
core=${VH_BENCH_CORE:-1}

if ! command -v ffmpeg >/dev/null; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends ffmpeg
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vh_video_bench >/dev/null
bench="$build/bench/vh_video_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
clip="$work/clip.mp4"
"$bench" write "$clip"

# The same pictures: ffmpeg's RGBA of frames 0, 150 and 299 against ours.
ffmpeg -v error -nostdin -threads 1 -i "$clip" -vf "select='eq(n\,0)+eq(n\,150)+eq(n\,299)'" -vsync 0 \
    -pix_fmt rgba -f rawvideo "$work/frames.raw"
"$bench" check "$clip" "$work/frames.raw" 0 150 299

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Runs ours in MODE; appends whole-process and in-process milliseconds.
run_ours() {
    local mode=$1 start end line
    start=$(now_ms)
    line=$(taskset -c "$core" "$bench" "$mode" "$clip" 2>/dev/null | grep '^frames ')
    end=$(now_ms)
    frames=$(echo "$line" | awk '{ print $2 }')
    echo "$frames" >>"$work/$mode.count"
    echo $((end - start)) >>"$work/$mode.whole"
    echo "$line" | awk '{ print $4 }' >>"$work/$mode.inside"
}

# Runs ffmpeg; appends whole-process and in-process milliseconds, sets theirs
# to the frames it decoded.
run_ffmpeg() {
    local start end
    start=$(now_ms)
    taskset -c "$core" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i "$clip" -threads 1 -pix_fmt rgba \
        -f null - 2>"$work/ffmpeg.err"
    end=$(now_ms)
    echo $((end - start)) >>"$work/ffmpeg.whole"
    tr '\r' '\n' <"$work/ffmpeg.err" | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | awk '{ print $1 * 1000 }' \
        >>"$work/ffmpeg.inside"
    theirs=$(tr '\r' '\n' <"$work/ffmpeg.err" | sed -n 's/^frame= *\([0-9]*\).*/\1/p' | tail -1)
}

status=0
for ((round = 0; round < rounds; round++)); do
    # ffmpeg runs first in even rounds and last in odd ones.
    if ((round % 2 == 0)); then run_ffmpeg; fi
    for mode in decode upload; do
        run_ours "$mode"
    done
    if ((round % 2 == 1)); then run_ffmpeg; fi
    for mode in decode upload; do
        frames=$(tail -n 1 "$work/$mode.count")
        # The upload run's worker starts after the opener's first frame.
        want=$theirs
        [ "$mode" = upload ] && want=$((theirs - 1))
        if [ "$frames" != "$want" ]; then
            echo "round $round: $mode decoded $frames frames, $want expected (ffmpeg: $theirs)" >&2
            status=1
        fi
        echo "$frames" >"$work/$mode.frames"
    done
done

# Frames per second of FILE's median milliseconds over FRAMES frames.
fps() { awk -v f="$2" -v ms="$(median <"$1")" 'BEGIN { printf "%.1f", f / (ms / 1000) }'; }
printf '%-8s %18s %18s\n' "" "whole process" "inside the process"
printf '%-8s %18s %18s\n' ffmpeg "$(fps "$work/ffmpeg.whole" "$theirs")" "$(fps "$work/ffmpeg.inside" "$theirs")"
for mode in decode upload; do
    # Whole processes show every frame; inside, the worker's are timed.
    printf '%-8s %18s %18s\n' "$mode" "$(fps "$work/$mode.whole" "$theirs")" \
        "$(fps "$work/$mode.inside" "$(cat "$work/$mode.frames")")"
done
for mode in decode upload; do
    inside_ours=$(fps "$work/$mode.inside" "$(cat "$work/$mode.frames")")
    printf 'ratio %s / ffmpeg: whole process %s, inside the process %s\n' "$mode" \
        "$(awk -v a="$(median <"$work/ffmpeg.whole")" -v b="$(median <"$work/$mode.whole")" 'BEGIN { printf "%.2f", a / b }')" \
        "$(awk -v a="$inside_ours" -v b="$(fps "$work/ffmpeg.inside" "$theirs")" 'BEGIN { printf "%.2f", a / b }')"
done
echo "(frames per second over $theirs frames, medians of $rounds rounds on core $core)"
exit "$status"
