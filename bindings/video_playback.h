#pragma once
// Video playback behind the script "video" module: the registry of open
// videos and the operations its functions run. A video plays into a dynamic
// texture of Renderer::textures, which scripts draw like any other; its
// soundtrack, when it has one, is the clock.
//
// Threads, per video: an opener (from OpenVideo until the first frame is
// decoded) and, from the first update after a successful open until
// StopVideo, a decode worker that keeps up to kMaxQueuedFrames frames decoded
// ahead and feeds the soundtrack. Everything else runs on the main thread,
// which alone touches `videos`, creates the texture and uploads into it.
//
// Locks: a video's `mutex` guards the fields marked (M) and is never held
// together with Renderer::engineMutex, nor across a platform call or an
// upload. The opener writes the fields marked (O) and then publishes
// `openStatus` (release); the main thread reads them only after it has seen a
// nonzero status (acquire). The soundtrack stream is used from the worker and
// the main thread at once; the platform locks each stream.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/video.h"

namespace Renderer {

inline constexpr std::size_t kMaxQueuedFrames = 8;
// Frames already shown whose pixel buffers the worker decodes into again:
// a fresh buffer for every frame costs more than its decoding's conversion.
inline constexpr std::size_t kMaxSpareFrames = 2;
// The soundtrack is held back until this many frames are queued, the stream
// has ended or kPrerollMaxWaitMs of updates have passed.
inline constexpr std::size_t kPrerollFrames = 7;
inline constexpr double kPrerollMaxWaitMs = 800.0;
// A soundtrack position that has not advanced for this long no longer drives
// the clock: it runs free on the update steps.
inline constexpr double kAudioStallMs = 250.0;
// A clock step larger than this (or backwards) is logged as a jump.
inline constexpr double kClockJumpMs = 120.0;
// The decode worker wakes at least this often, so the soundtrack is pumped
// even while the frame queue is full.
inline constexpr int kWorkerWakeMs = 20;

enum class VideoOpenStatus : int32_t { Pending = 0, Opened = 1, Failed = 2 };

struct VideoPlayback {
    VYR_Video* decoder = nullptr;  // (O) owned
    int64_t textureId = -1;        // in Renderer::textures from the start of playback
    int32_t width = 0;             // (O) frame size
    int32_t height = 0;
    VYR_VideoAudio* audio = nullptr;  // (O) owned; null for a file without a usable soundtrack
    std::mutex mutex;
    std::condition_variable wake;             // wakes the decode worker
    std::deque<VYR_VideoFrame> frames;        // (M) decoded, waiting for their time
    bool endOfStream = false;                 // (M) the decoder ran out (or a rewind failed)
    bool rewindRequested = false;             // (M)
    bool stopRequested = false;               // (M)
    std::vector<VYR_VideoFrame> spareFrames;  // (M) shown; the worker decodes into their buffers again
    std::thread workerThread;
    double clockMs = 0.0;  // playback clock
    bool playing = false;
    bool paused = false;
    bool loop = false;
    bool finished = false;  // sticky: the end of a non-looping video, or a failed start
    int32_t volume = 128;   // 0..128
    std::thread openerThread;
    std::atomic<VideoOpenStatus> openStatus{VideoOpenStatus::Pending};
    bool started = false;         // the texture and the worker exist, or the start failed
    VYR_VideoFrame firstFrame;    // (O) freed once uploaded
    bool playRequested = false;   // a play that came before the start
    bool prerollPending = false;  // the soundtrack waits for enough queued frames
    double prerollWaitedMs = 0.0;
    double lastAudioMs = 0.0;   // the last soundtrack position that advanced
    double audioStallMs = 0.0;  // time since the position last advanced
    // Statistics for the diagnostic log lines.
    double decodeTotalMs = 0.0;  // (M)
    double decodeMaxMs = 0.0;    // (M) since the last worker line
    double pumpTotalMs = 0.0;    // (M)
    double pumpMaxMs = 0.0;      // (M) since the last worker line
    int32_t decodeCount = 0;     // (M) decode attempts of the worker
    int32_t starvedCount = 0;    // (M) updates that found the queue empty before the end
    int32_t popMax = 0;          // (M) most frames taken by one update
    int32_t updateCount = 0;     // (M) updates that reached the frame step
};

// Main thread only. Ids start at 1, are never reused, and a failed open takes
// none.
extern std::unordered_map<int64_t, std::unique_ptr<VideoPlayback>> videos;
extern int64_t nextVideoId;

// Null for an id that is not open.
VideoPlayback* FindVideo(int64_t id);
// -1 without a device or when nothing exists at the resolved path; else the
// new id, with the opener started (a file that is not a video fails later, at
// the first update). A thread that cannot start raises std::system_error.
int64_t OpenVideo(std::string_view path);
// False for an unknown id or a finished video; stores the volume (0..128).
// Before the start of playback the request waits for it; a video already
// playing goes on as it is.
bool PlayVideo(int64_t id, int32_t volume);
// One step of dtMs milliseconds; false for an unknown id, a video whose start
// failed, and once a non-looping video has ended.
bool UpdateVideo(int64_t id, double dtMs);
// Runs at every update until it has started the video: false when the open
// or the texture failed (the video is then finished); true otherwise, also
// while the opener is still running.
bool StartVideoPlayback(VideoPlayback& video);
// Frames of any other size than the video's are not uploaded.
void UploadVideoFrame(VideoPlayback& video, const VYR_VideoFrame& frame);
// Hands a shown frame back for the worker to decode into again (or frees it
// when enough are waiting). Takes the video's mutex.
void RecycleVideoFrame(VideoPlayback& video, VYR_VideoFrame&& frame);
// Joins both threads, closes the decoder and soundtrack, takes the texture
// out of Renderer::textures and forgets the id. Nothing for an unknown id.
void StopVideo(int64_t id);
// Stops every open video (the shell runs this at shutdown).
void StopAllVideos();
// Frees the record; both of its threads must have been joined.
void DestroyVideoPlayback(std::unique_ptr<VideoPlayback> video);

// Thread bodies.
void VideoOpenThreadMain(VideoPlayback* video, std::string path);
void VideoDecodeThreadMain(VideoPlayback* video);

}  // namespace Renderer
