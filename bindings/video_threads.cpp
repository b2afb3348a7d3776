// The two threads of each open video: the opener, which opens the decoder and
// the soundtrack and decodes the first frame, and the decode worker, which
// keeps frames decoded ahead and feeds the soundtrack until the video stops.

#include <algorithm>
#include <chrono>
#include <utility>

#include "bindings/video_playback.h"
#include "platform/vyr_platform.h"

namespace Renderer {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

void VideoOpenThreadMain(VideoPlayback* video, std::string path) {
    VYR_Video* decoder = VYR_OpenVideo(path.c_str());
    if (!decoder) {
        video->openStatus.store(VideoOpenStatus::Failed, std::memory_order_release);
        return;
    }
    if (!VYR_DecodeVideoFrame(decoder, &video->firstFrame)) {
        VYR_CloseVideo(decoder);
        video->openStatus.store(VideoOpenStatus::Failed, std::memory_order_release);
        return;
    }
    video->decoder = decoder;
    // After the first frame: a stream's size is the size its frames convert to.
    video->width = VYR_GetVideoWidth(decoder);
    video->height = VYR_GetVideoHeight(decoder);
    video->audio = VYR_OpenVideoAudio(path.c_str());
    // Published last: the main thread reads the fields above once it sees it.
    video->openStatus.store(VideoOpenStatus::Opened, std::memory_order_release);
}

void VideoDecodeThreadMain(VideoPlayback* video) {
    VideoPlayback& v = *video;
    std::unique_lock lock(v.mutex);
    for (;;) {
        v.wake.wait_until(lock, Clock::now() + std::chrono::milliseconds(kWorkerWakeMs), [&] {
            return v.stopRequested || v.rewindRequested || (!v.endOfStream && v.frames.size() < kMaxQueuedFrames);
        });
        if (v.stopRequested) return;
        if (v.rewindRequested) {
            v.rewindRequested = false;
            lock.unlock();
            const bool ok = VYR_RewindVideo(v.decoder);
            if (v.audio) VYR_RestartVideoAudio(v.audio);
            lock.lock();
            v.endOfStream = !ok;
            continue;
        }
        const bool need = !v.endOfStream && v.frames.size() < kMaxQueuedFrames;
        // Decoded straight into the frame the queue will own (a shown one's
        // buffer when there is one): its pixels are never copied on their way
        // to the upload.
        VYR_VideoFrame frame;
        if (need && !v.spareFrames.empty()) {
            frame = std::move(v.spareFrames.back());
            v.spareFrames.pop_back();
        }
        lock.unlock();
        if (v.audio) {
            const Clock::time_point start = Clock::now();
            VYR_PumpVideoAudio(v.audio);
            const double ms = MsSince(start);
            lock.lock();
            v.pumpTotalMs += ms;
            v.pumpMaxMs = std::max(v.pumpMaxMs, ms);
            lock.unlock();
        }
        if (need) {
            const Clock::time_point start = Clock::now();
            const bool ok = VYR_DecodeVideoFrame(v.decoder, &frame);
            const double ms = MsSince(start);
            lock.lock();
            v.decodeTotalMs += ms;
            ++v.decodeCount;
            v.decodeMaxMs = std::max(v.decodeMaxMs, ms);
            if (v.decodeCount % 48 == 0) {
                VYR_Log("[video] worker: decode avg %.1fms max %.1fms | pump total %.1fms max %.1fms | queue %d",
                        v.decodeTotalMs / v.decodeCount, v.decodeMaxMs, v.pumpTotalMs, v.pumpMaxMs,
                        static_cast<int>(v.frames.size()));
                v.decodeMaxMs = 0.0;
                v.pumpMaxMs = 0.0;
            }
            if (ok)
                v.frames.push_back(std::move(frame));
            else
                v.endOfStream = true;
            lock.unlock();
        }
        lock.lock();
    }
}

}  // namespace Renderer
