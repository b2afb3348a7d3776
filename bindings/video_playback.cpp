// The main thread's side of video playback: opening, the start of playback,
// the clock and frame step of each update, and the stop that releases it all.

#include "bindings/video_playback.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/engine_window.h"
#include "bindings/renderer_state.h"
#include "platform/assets/extraction_cache.h"
#include "platform/vyr_platform.h"

namespace Renderer {

// The records sit behind unique_ptr, so their addresses survive a rehash of the map; both threads
// of a video hold a raw pointer to theirs.
std::unordered_map<int64_t, std::unique_ptr<VideoPlayback>> videos;
int64_t nextVideoId = 1;

namespace {

// The clock starts at 0; with a soundtrack it stands still until the
// pre-roll releases the sound (in an update, not here).
void BeginPlaying(VideoPlayback& video) {
    video.playing = true;
    video.paused = false;
    video.clockMs = video.lastAudioMs = video.audioStallMs = 0.0;
    if (video.audio) {
        video.prerollPending = true;
        video.prerollWaitedMs = 0.0;
    }
}

// True while the soundtrack is still held back.
bool HoldForPreroll(VideoPlayback& video, double dtMs) {
    // Only update steps that get this far count towards the wait, so time spent paused does not
    // use it up.
    video.prerollWaitedMs += dtMs;
    std::size_t queued = 0;
    bool ended = false;
    {
        // The two values are copied under the lock, so that the log and audio calls below run
        // without it.
        std::lock_guard lock(video.mutex);
        queued = video.frames.size();
        ended = video.endOfStream;
    }
    // With 5 frames queued after 300 ms the sound still waits. A clip of only 3 frames is released
    // by its end of stream, and a slow decoder by the 800 ms limit.
    if (queued < kPrerollFrames && !ended && video.prerollWaitedMs < kPrerollMaxWaitMs) return true;
    video.prerollPending = false;
    VYR_Log("[video] pre-roll released: queued %d eos %d waited %.0fms", static_cast<int>(queued), ended ? 1 : 0,
            video.prerollWaitedMs);
    // Uses the volume stored at this moment, so a change made during the wait is heard from the
    // first sound. Returning false lets the same update go on to the clock.
    VYR_PlayVideoAudio(video.audio, video.volume);
    return false;
}

// Follows the soundtrack's position while it advances; runs free on the
// update steps once it has played out or stalled.
void AdvanceClock(VideoPlayback& video, double dtMs) {
    const double prev = video.clockMs;
    if (!video.audio) {
        video.clockMs = prev + dtMs;
        return;
    }
    // While the sound advances, its position replaces the clock outright and dtMs is ignored.
    double a = VYR_GetVideoAudioPositionMs(video.audio);
    if (a > video.lastAudioMs) {
        video.lastAudioMs = a;
        video.audioStallMs = 0.0;
    } else {
        video.audioStallMs += dtMs;
    }
    // With steps of 16 ms and a position stuck at 1000, the stall reaches 256 ms at the 16th step
    // and the clock moves to 1016. Taking the larger of position and old clock makes the next
    // value 1032 instead of 1016 again.
    if (VYR_IsVideoAudioDrained(video.audio) || video.audioStallMs >= kAudioStallMs) a = std::max(a, prev) + dtMs;
    video.clockMs = a;
    // The clock can step back: if it ran free to 1100 and the sound resumes at 1010, it becomes
    // 1010 and the step is logged.
    if (a - prev > kClockJumpMs || a < prev) {
        int32_t updateCount = 0;
        {
            std::lock_guard lock(video.mutex);
            updateCount = video.updateCount;
        }
        VYR_Log("[video] clock #%d: audio %.0fms (prev %.0f, dt %.1f) JUMP=%.0f", updateCount, a, prev, dtMs, a - prev);
        VYR_LogAudioPerformance("at jump");
    }
}

// Uploads every frame that is due, oldest first, so the newest due one stays
// visible; keeps the update statistics. True when the stream has ended with
// nothing left to show.
bool TakeDueFrames(VideoPlayback& video) {
    int32_t taken = 0;
    bool starved = false;
    bool ended = false;
    std::unique_lock lock(video.mutex);
    for (;;) {
        if (video.frames.empty()) {
            // An empty queue before the end of the stream means decoding is behind. With a rewind
            // still pending it counts as neither starved nor ended.
            if (!video.endOfStream)
                starved = true;
            else if (!video.rewindRequested)
                ended = true;
            break;
        }
        // At a clock of 100, frames stamped 33, 66 and 99 are uploaded in turn and one stamped 133
        // stays queued.
        if (video.frames.front().timestampMs > video.clockMs) break;
        VYR_VideoFrame frame = std::move(video.frames.front());
        video.frames.pop_front();
        // The frame has left the queue, so the worker cannot reach it. The lock is dropped because
        // the upload takes engineMutex.
        lock.unlock();
        UploadVideoFrame(video, frame);
        video.wake.notify_all();
        lock.lock();
        if (video.spareFrames.size() < kMaxSpareFrames) video.spareFrames.push_back(std::move(frame));
        ++taken;
    }
    ++video.updateCount;
    if (starved) ++video.starvedCount;
    video.popMax = std::max(video.popMax, taken);
    // The counters restart after each line, so its figures cover the last 120 updates;
    // `updateCount` itself runs on.
    if (video.updateCount % 120 == 0) {
        VYR_Log("[video] update: clock %.0fms starved %d/120 popMax %d queue %d", video.clockMs, video.starvedCount,
                video.popMax, static_cast<int>(video.frames.size()));
        video.starvedCount = 0;
        video.popMax = 0;
    }
    return ended;
}

}  // namespace

VideoPlayback* FindVideo(int64_t id) {
    auto it = videos.find(id);
    return it == videos.end() ? nullptr : it->second.get();
}

int64_t OpenVideo(std::string_view path) {
    if (!graphicsDevice) return -1;
    std::string resolved = Assets::ResolvePathOrExtract(path);
    std::error_code ec;
    // The error_code form of exists() does not throw on a file system error; the path then counts
    // as absent.
    if (resolved.empty() || !std::filesystem::exists(resolved, ec)) return -1;
    const int64_t id = nextVideoId;
    auto [it, inserted] = videos.emplace(id, std::make_unique<VideoPlayback>());
    VideoPlayback* video = it->second.get();
    try {
        video->openerThread = std::thread(&VideoOpenThreadMain, video, std::move(resolved));
    } catch (...) {
        // The id has not been used up yet, so a record left here would occupy the key of the next
        // open, whose emplace would then insert nothing.
        videos.erase(it);
        throw;
    }
    ++nextVideoId;
    return id;
}

bool PlayVideo(int64_t id, int32_t volume) {
    VideoPlayback* video = FindVideo(id);
    if (!video || video->finished) return false;
    video->volume = volume;
    if (!video->started) {
        video->playRequested = true;
        return true;
    }
    // `playing` stays true through a pause, so another play neither restarts nor resumes a paused
    // video.
    if (!video->playing) BeginPlaying(*video);
    return true;
}

bool StartVideoPlayback(VideoPlayback& video) {
    if (video.started) return true;
    const VideoOpenStatus status = video.openStatus.load(std::memory_order_acquire);
    // The update returns at once while the file is still opening, so the main thread does not wait
    // for the opener until it has published a result.
    if (status == VideoOpenStatus::Pending) return true;
    if (video.openerThread.joinable()) video.openerThread.join();
    if (status == VideoOpenStatus::Failed) {
        // Setting both flags makes later updates stop at their `finished` test and not try the
        // start again.
        video.started = video.finished = true;
        return false;
    }
    VYR_Texture* texture = VYR_CreateTexture(graphicsDevice, video.width, video.height, VYR_TEXTURE_DYNAMIC);
    if (!texture) {
        video.started = video.finished = true;
        return false;
    }
    {
        std::lock_guard lock(engineMutex);
        video.textureId = nextTextureId++;
        textures[video.textureId] = TextureEntry{texture, video.width, video.height};
    }
    video.started = true;
    // The upload finds the texture by id, so it must follow the registration above. The first
    // picture is thus there even if play has not been called.
    UploadVideoFrame(video, video.firstFrame);
    video.firstFrame = VYR_VideoFrame{};
    video.workerThread = std::thread(&VideoDecodeThreadMain, &video);
    if (video.playRequested) {
        video.playRequested = false;
        BeginPlaying(video);
    }
    return true;
}

void UploadVideoFrame(VideoPlayback& video, const VYR_VideoFrame& frame) {
    // Four bytes per pixel: 1920 by 1080 needs 8294400. A negative size is held to 0 first, since
    // as an unsigned number it would become huge.
    const std::size_t bytes =
        static_cast<std::size_t>(std::max(video.width, 0)) * static_cast<std::size_t>(std::max(video.height, 0)) * 4u;
    if (bytes == 0 || frame.pixels.size() != bytes) return;
    std::lock_guard lock(engineMutex);
    auto it = textures.find(video.textureId);
    if (it == textures.end() || !graphicsDevice) return;
    VYR_UpdateTexture(graphicsDevice, it->second.texture, frame.pixels.data(), video.width * 4);
}

bool UpdateVideo(int64_t id, double dtMs) {
    VideoPlayback* video = FindVideo(id);
    if (!video || video->finished) return false;
    if (!StartVideoPlayback(*video)) return false;
    // A step that is not a finite length of time moves nothing: a NaN would
    // stop the clock for good.
    if (!video->playing || video->paused || !std::isfinite(dtMs) || dtMs < 0) return true;
    if (video->prerollPending && HoldForPreroll(*video, dtMs)) return true;
    AdvanceClock(*video, dtMs);
    if (TakeDueFrames(*video)) {
        if (video->loop) {
            {
                // Both flags change under one lock, so the worker sees them together. Were
                // `endOfStream` left set, an empty queue could be taken for the end again once the
                // rewind request is cleared.
                std::lock_guard lock(video->mutex);
                video->endOfStream = false;
                video->rewindRequested = true;
            }
            video->wake.notify_all();
            // The clock returns to 0 along with the stream; otherwise the early frames would all
            // be due at once.
            video->clockMs = video->lastAudioMs = video->audioStallMs = 0.0;
        } else {
            video->finished = true;
        }
    }
    return !video->finished;
}

void RecycleVideoFrame(VideoPlayback& video, VYR_VideoFrame&& frame) {
    std::lock_guard lock(video.mutex);
    if (video.spareFrames.size() < kMaxSpareFrames) video.spareFrames.push_back(std::move(frame));
}

void StopVideo(int64_t id) {
    auto it = videos.find(id);
    if (it == videos.end()) return;
    VideoPlayback& video = *it->second;
    // The opener writes into this record, so it must be finished before anything is released;
    // stopping a video that is still opening waits here.
    if (video.openerThread.joinable()) video.openerThread.join();
    {
        // Set under the mutex, so the worker cannot miss the request between testing the flag and
        // going to sleep.
        std::lock_guard lock(video.mutex);
        video.stopRequested = true;
    }
    video.wake.notify_all();
    // The worker uses the decoder and the soundtrack, so both are closed only after this join.
    if (video.workerThread.joinable()) video.workerThread.join();
    if (video.audio) {
        VYR_CloseVideoAudio(video.audio);
        video.audio = nullptr;
    }
    VYR_CloseVideo(video.decoder);
    video.decoder = nullptr;
    {
        std::lock_guard lock(engineMutex);
        auto entry = textures.find(video.textureId);
        if (entry != textures.end()) {
            VYR_Texture* texture = entry->second.texture;
            // A script may have made the video's texture its render target.
            if (currentRenderTarget == texture) {
                VYR_SetRenderTarget(graphicsDevice, nullptr);
                currentRenderTarget = nullptr;
            }
            ForgetRegisteredTexture(texture);
            VYR_DestroyTexture(texture);
            textures.erase(entry);
        }
    }
    // The record leaves the map before it is destroyed. Its threads are joined by now, as
    // destroying a joinable std::thread ends the program.
    std::unique_ptr<VideoPlayback> record = std::move(it->second);
    videos.erase(it);
    DestroyVideoPlayback(std::move(record));
}

void StopAllVideos() {
    // The ids are collected first because StopVideo erases from the map, which would invalidate
    // the iterator of a loop running over it.
    std::vector<int64_t> ids;
    ids.reserve(videos.size());
    for (const auto& [id, video] : videos) ids.push_back(id);
    for (int64_t id : ids) StopVideo(id);
}

void DestroyVideoPlayback(std::unique_ptr<VideoPlayback> video) {
    // The frames and the first frame go with the record.
    video.reset();
}

}  // namespace Renderer
