// The "video" module: all 11 functions, over the registry of video_playback.h.
// An id that is not open answers -1 (textureId), 0 (width, height), true
// (isFinished) or false (everything else).

#include <algorithm>
#include <cstdint>

#include "app/app_core.h"
#include "bindings/host_api_binder.h"
#include "bindings/video_playback.h"

namespace Renderer {
namespace {

// The script's Int taken as a signed 32-bit value, then held to 0..128.
int32_t ClampVolume(std::int64_t volume) { return std::clamp(static_cast<int32_t>(volume), 0, 128); }

// The soundtrack once the opener has published it; null before.
VYR_VideoAudio* OpenedAudio(const VideoPlayback& video) {
    return video.openStatus.load(std::memory_order_acquire) == VideoOpenStatus::Opened ? video.audio : nullptr;
}

// Width or height; 0 until the opener has finished.
std::int64_t FrameExtent(std::int64_t id, bool wantHeight) {
    const VideoPlayback* video = FindVideo(id);
    if (!video || video->openStatus.load(std::memory_order_acquire) == VideoOpenStatus::Pending) return 0;
    return wantHeight ? video->height : video->width;
}

bool SetPaused(std::int64_t id, std::int64_t pausedFlag) {
    VideoPlayback* video = FindVideo(id);
    if (!video) return false;
    const bool paused = pausedFlag != 0;
    if (paused == video->paused) return true;
    video->paused = paused;
    // Playing means started, so the soundtrack has been published.
    if (video->playing && !video->finished && video->audio) {
        if (paused)
            VYR_PauseVideoAudio(video->audio);
        else
            VYR_ResumeVideoAudio(video->audio);
    }
    return true;
}

bool SetVolume(std::int64_t id, std::int64_t volume) {
    VideoPlayback* video = FindVideo(id);
    if (!video) return false;
    video->volume = ClampVolume(volume);
    if (VYR_VideoAudio* audio = OpenedAudio(*video)) VYR_SetVideoAudioVolume(audio, video->volume);
    return true;
}

}  // namespace

void AttachHostApiVideo(Game::Scripting::HostApiVideo& api) {
    // Videos still open when the program ends are stopped before the audio
    // engine goes.
    Game::SetOpenMediaStop(&StopAllVideos);
    api.open = [](std::string_view path) { return OpenVideo(path); };
    api.play = [](std::int64_t id, std::int64_t volume) { return PlayVideo(id, ClampVolume(volume)); };
    api.update = [](std::int64_t id, double dtMs) { return UpdateVideo(id, dtMs); };
    api.textureId = [](std::int64_t id) -> std::int64_t {
        const VideoPlayback* video = FindVideo(id);
        return video ? video->textureId : -1;
    };
    api.width = [](std::int64_t id) { return FrameExtent(id, false); };
    api.height = [](std::int64_t id) { return FrameExtent(id, true); };
    api.isFinished = [](std::int64_t id) {
        const VideoPlayback* video = FindVideo(id);
        return !video || video->finished;
    };
    api.stop = [](std::int64_t id) {
        if (!FindVideo(id)) return false;
        StopVideo(id);
        return true;
    };
    api.setPaused = SetPaused;
    api.setLoop = [](std::int64_t id, std::int64_t loop) {
        VideoPlayback* video = FindVideo(id);
        if (!video) return false;
        video->loop = loop != 0;
        return true;
    };
    api.setVolume = SetVolume;
}

}  // namespace Renderer
