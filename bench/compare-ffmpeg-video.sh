#!/usr/bin/env bash
# Plays a 1280x720, 30 fps clip of 300 frames (MPEG-4 Visual, written by
# vh_video_bench) through the video module's decode worker as fast as it goes,
# beside the ffmpeg tool decoding the same file to RGBA on one thread
# (-threads 1 -pix_fmt rgba -f null -). Our two ways:
#   decode   the opener and the worker: decoding and conversion to RGBA
#   upload   the whole playback path, each frame uploaded into the video's
#            texture on a headless device (ffmpeg has no counterpart; its
#            ratio shows what the upload adds)
# Every run is pinned to one core and the three runs of a round turn their
# order from round to round. Two timings, each the same on both sides, both
# CPU time (user + system, every thread): the whole process (start-up
# included), and inside the process from the end of the open to the end of
# the stream (ours: the worker's frames; ffmpeg: its -benchmark utime +
# stime). The summary gives ffmpeg's time / ours (above 1: ours is faster).
# Before timing, three frames of ours are compared with ffmpeg's, and every
# run's frame count must match ffmpeg's. Installs Debian's ffmpeg with
# apt-get when it is missing.
#
#   bench/compare-ffmpeg-video.sh [build-dir]     (ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
vh_install "command -v ffmpeg" ffmpeg
vh_build vh_video_bench
bench="$vh_build/bench/vh_video_bench"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
clip="$vh_work/clip.mp4"
"$bench" write "$clip"

# The same pictures: ffmpeg's RGBA of frames 0, 150 and 299 against ours.
ffmpeg -v error -nostdin -threads 1 -i "$clip" -vf "select='eq(n\,0)+eq(n\,150)+eq(n\,299)'" -vsync 0 \
    -pix_fmt rgba -f rawvideo "$vh_work/frames.raw"
"$bench" check "$clip" "$vh_work/frames.raw" 0 150 299
vh_meta figures "CPU seconds (user + system, every thread) of each whole process; CPU milliseconds inside it"
vh_meta checked "three frames' pixels against ffmpeg's, and every run's frame count against ffmpeg's"

whole="whole process (CPU s)"
inside="inside the process (CPU ms)"
for row in "$whole" "$inside"; do
    vh_ratio "$row" ffmpeg decode
    vh_ratio "$row" ffmpeg upload
done
for ((round = 0; round < vh_rounds; round++)); do
    for side in $(vh_order "$round" ffmpeg decode upload); do
        if [ "$side" = ffmpeg ]; then
            vh_time "$whole" ffmpeg "$vh_work/ffmpeg" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i "$clip" \
                -threads 1 -pix_fmt rgba -f null -
            # "bench: utime=Us stime=Ss rtime=Rs" and the last "frame= N" of the progress lines.
            log=$(tr '\r' '\n' <"$vh_work/ffmpeg.err")
            vh_record "$inside" ffmpeg "$(sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' <<<"$log" |
                awk '{ print ($1 + $2) * 1000 }')"
            theirs=$(sed -n 's/^frame= *\([0-9]*\).*/\1/p' <<<"$log" | tail -n 1)
        else
            vh_time "$whole" "$side" "$vh_work/$side" "$bench" "$side" "$clip"
            # "frames F ms T cpu_ms C", among the log lines
            read -r _ frames _ _ _ cpu < <(grep '^frames ' "$vh_work/$side") || true
            vh_record "$inside" "$side" "$cpu"
            case $side in
                decode) decode_frames=$frames ;;
                upload) upload_frames=$frames ;;
            esac
        fi
    done
    # The upload run's worker starts after the opener's first frame.
    vh_same "round $round: frames decoded by decode and by ffmpeg" "$decode_frames" "$theirs"
    vh_same "round $round: frames decoded by upload and by ffmpeg less one" "$upload_frames" "$((theirs - 1))"
done
echo "frames: ffmpeg $theirs, decode $decode_frames, upload $upload_frames (after the opener's first)"
vh_footer
