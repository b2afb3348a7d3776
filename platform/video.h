#pragma once
// Video files: frames decoded one at a time, in order, to RGBA8 with their
// presentation times, and the soundtrack streamed through the audio engine's
// mixer with a played-milliseconds clock that video playback times frames by.
//
// These functions may run on a decoding worker as well as the main thread.
// Calls on one VYR_Video must not overlap; calls on one VYR_VideoAudio may
// (each stream takes its own lock). Nothing is logged; failures come back as
// false, 0 or null.

#include <cstdint>
#include <vector>

namespace vh::platform {
struct VideoDecoder;
}

struct VYR_Video {
    vh::platform::VideoDecoder* reader = nullptr;  // owned
    int32_t width = 0;                             // displayed picture size in pixels
    int32_t height = 0;
    int32_t stride = 0;       // bytes per converted row: width x 4
    double durationMs = 0.0;  // 0 when the file does not say
};

struct VYR_VideoFrame {
    std::vector<uint8_t> pixels;  // width x height x 4, RGBA, top row first, alpha 255
    double timestampMs = 0.0;     // from the start of the video
};

struct VYR_VideoAudio;

// Null when the file does not open, has no video stream, or its picture is
// empty or larger than the engine's dimension cap.
VYR_Video* VYR_OpenVideo(const char* path);
// Decodes the next frame into `frame` (which must exist). False at the end of
// the stream, until VYR_RewindVideo, and for a frame that fails to decode or
// convert (the frame's timestamp is then left as it was).
bool VYR_DecodeVideoFrame(VYR_Video* video, VYR_VideoFrame* frame);
// The next decoded frame is the first again.
bool VYR_RewindVideo(VYR_Video* video);
int VYR_GetVideoWidth(VYR_Video* video);
int VYR_GetVideoHeight(VYR_Video* video);
void VYR_CloseVideo(VYR_Video* video);

// The file's first audio stream; starts the audio engine when none runs. Null
// when there is no usable audio stream.
VYR_VideoAudio* VYR_OpenVideoAudio(const char* path);
// Makes the stream's voice on first use, sets its volume (0..128, scaled by
// the sound level), restarts the position clock at 0 and starts the voice. It
// queues no audio: the caller pumps afterwards.
bool VYR_PlayVideoAudio(VYR_VideoAudio* audio, int volume);
// Decodes and queues blocks until 30 are queued; marks the end of the stream
// (also after a read or queueing failure). Nothing before a play.
void VYR_PumpVideoAudio(VYR_VideoAudio* audio);
// Stop and start the voice; the position holds while paused.
void VYR_PauseVideoAudio(VYR_VideoAudio* audio);
void VYR_ResumeVideoAudio(VYR_VideoAudio* audio);
// Back to the start with nothing queued and the clock at 0; plays again (and
// pumps once) when the stream has a voice.
bool VYR_RestartVideoAudio(VYR_VideoAudio* audio);
void VYR_SetVideoAudioVolume(VYR_VideoAudio* audio, int volume);
// Milliseconds of the stream played since the latest play or restart.
double VYR_GetVideoAudioPositionMs(VYR_VideoAudio* audio);
// True once the stream has ended and every queued block has played; true for
// null and for a stream that never played.
bool VYR_IsVideoAudioDrained(VYR_VideoAudio* audio);
void VYR_CloseVideoAudio(VYR_VideoAudio* audio);

namespace vh::platform {
// Largest width or height a video may have; bigger pictures do not open.
inline constexpr int32_t kMaxVideoDimension = 16384;
}  // namespace vh::platform
