// Plays a video through the video module's decode worker as fast as it goes;
// bench/compare-ffmpeg-video.sh runs it beside the ffmpeg tool decoding the
// same file to RGBA.
//
//   vh_video_bench write OUT              a 1280x720, 30 fps clip of 300 frames
//                                         (MPEG-4 Visual, no sound)
//   vh_video_bench decode CLIP            the decode worker, every frame taken
//                                         off the queue as soon as it is there
//   vh_video_bench upload CLIP            the whole playback path: updates that
//                                         upload every frame into the texture
//                                         (a headless device)
//   vh_video_bench check CLIP RAW N...    compares the decoder's frames N... with
//                                         RAW, those frames as ffmpeg wrote them
//                                         (RGBA, one after another)
//
// decode and upload print "frames F ms T cpu_ms C": the frames the worker
// decoded, and the time it took them inside the process from the end of the
// open to the end of the stream (as ffmpeg's -benchmark times): T on the
// wall clock, C the CPU time of every thread of the process.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/engine_window.h"
#include "bindings/renderer_state.h"
#include "bindings/video_playback.h"
#include "platform/vyr_platform.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kFrames = 300;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU milliseconds of the whole process so far (user + system, every thread).
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Moving diagonal bands and a travelling block over a gradient: enough motion
// and detail that the encoder has real work and the decoder too.
void FillPicture(AVFrame* f, int n) {
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < kWidth; ++x) {
            int v = (x + y + n * 6) % 256;
            v = ((x / 40 + y / 40 + n / 10) % 2) ? v : 255 - v;
            const bool block = std::abs(x - (n * 4) % kWidth) < 80 && std::abs(y - 360) < 80;
            row[x] = static_cast<uint8_t>(block ? 235 : 16 + v * 219 / 255);
        }
    }
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < kHeight / 2; ++y) {
            uint8_t* row = f->data[plane] + y * f->linesize[plane];
            for (int x = 0; x < kWidth / 2; ++x)
                row[x] = static_cast<uint8_t>(plane == 1 ? (x + n * 2) % 224 + 16 : (y * 2 + n) % 224 + 16);
        }
}

bool SendAndWrite(AVCodecContext* codec, AVFormatContext* out, AVStream* stream, const AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) {
            ok = false;
            break;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out, packet) < 0) ok = false;
    }
    av_packet_free(&packet);
    return ok;
}

int Write(const char* path) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path) < 0) return 1;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (!codec) return 1;
    codec->width = kWidth;
    codec->height = kHeight;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, kFps};
    codec->framerate = AVRational{kFps, 1};
    codec->gop_size = kFps;
    codec->bit_rate = 8'000'000;
    if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVStream* stream = avformat_new_stream(out, nullptr);
    bool ok = stream && avcodec_open2(codec, encoder, nullptr) >= 0 &&
              avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
    if (ok) stream->time_base = codec->time_base;
    ok = ok && avio_open(&out->pb, path, AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    frame->format = codec->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    for (int n = 0; ok && n < kFrames; ++n) {
        ok = av_frame_make_writable(frame) >= 0;
        FillPicture(frame, n);
        frame->pts = n;
        ok = ok && SendAndWrite(codec, out, stream, frame);
    }
    ok = ok && SendAndWrite(codec, out, stream, nullptr) && av_write_trailer(out) >= 0;
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avio_closep(&out->pb);
    avformat_free_context(out);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path);
    return ok ? 0 : 1;
}

// The decode worker of the video module, with this thread in place of the
// updates: it takes each frame off the queue as soon as it is there and hands
// its buffer back, as an update does once it has uploaded it. The file is
// opened first, untimed (ffmpeg's own timing also starts with its input
// open); every frame, the first included, goes through the worker.
int Decode(const char* path) {
    Renderer::VideoPlayback video;
    video.decoder = VYR_OpenVideo(path);
    if (!video.decoder) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuMs();
    int frames = 0;
    video.workerThread = std::thread(&Renderer::VideoDecodeThreadMain, &video);
    for (;;) {
        std::deque<VYR_VideoFrame> taken;
        bool ended = false;
        {
            std::lock_guard lock(video.mutex);
            taken.swap(video.frames);
            ended = video.endOfStream && taken.empty();
        }
        if (ended) break;
        frames += static_cast<int>(taken.size());
        if (taken.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        for (VYR_VideoFrame& frame : taken) Renderer::RecycleVideoFrame(video, std::move(frame));
        video.wake.notify_all();
    }
    const double ms = MsSince(start);
    const double cpuMs = ProcessCpuMs() - cpuStart;
    {
        std::lock_guard lock(video.mutex);
        video.stopRequested = true;
    }
    video.wake.notify_all();
    video.workerThread.join();
    VYR_CloseVideo(video.decoder);
    std::printf("frames %d ms %.1f cpu_ms %.1f\n", frames, ms, cpuMs);
    return 0;
}

// The whole playback path on a headless device: every update's step is so
// long that every queued frame is due, so each one is uploaded.
int Upload(const char* path) {
    VYR_Window* window = VYR_CreateWindow("video bench", 320, 240);
    GraphicsDevice* device = window ? VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), 320, 240, 1) : nullptr;
    if (!device) {
        std::fprintf(stderr, "no graphics device\n");
        return 1;
    }
    Renderer::graphicsDevice = device;
    const int64_t id = Renderer::OpenVideo(path);
    if (id < 0 || !Renderer::PlayVideo(id, 128)) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    Renderer::VideoPlayback* video = Renderer::FindVideo(id);
    // Timed from the end of the open (the opener has decoded the first frame).
    while (video->openStatus.load() == Renderer::VideoOpenStatus::Pending)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuMs();
    for (;;) {
        bool empty = false;
        {
            std::lock_guard lock(video->mutex);
            empty = video->frames.empty() && !video->endOfStream;
        }
        if (empty && video->started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (!Renderer::UpdateVideo(id, 1e9)) break;
        if (!video->started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double ms = MsSince(start);
    const double cpuMs = ProcessCpuMs() - cpuStart;
    int frames = 0;
    {
        std::lock_guard lock(video->mutex);
        // The worker's frames: all but the opener's first; its last attempt
        // found the end.
        frames = video->decodeCount - 1;
    }
    const bool finished = video->finished;
    Renderer::StopVideo(id);
    Renderer::ReleaseDeviceResources();
    VYR_DestroyGraphicsDevice(device);
    VYR_DestroyWindow(window);
    if (!finished) return 1;
    std::printf("frames %d ms %.1f cpu_ms %.1f\n", frames, ms, cpuMs);
    return 0;
}

int Check(const char* path, const char* rawPath, const std::vector<int>& indexes) {
    std::ifstream raw(rawPath, std::ios::binary);
    VYR_Video* video = VYR_OpenVideo(path);
    if (!video || !raw) return 1;
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<char> theirs(bytes);
    VYR_VideoFrame frame;
    int at = -1;
    int status = 0;
    for (int index : indexes) {
        while (at < index) {
            if (!VYR_DecodeVideoFrame(video, &frame)) {
                std::fprintf(stderr, "frame %d: the decoder ended early\n", index);
                return 1;
            }
            ++at;
        }
        if (!raw.read(theirs.data(), static_cast<std::streamsize>(bytes)) || frame.pixels.size() != bytes) {
            std::fprintf(stderr, "frame %d: sizes differ\n", index);
            return 1;
        }
        double sum = 0;
        int worst = 0;
        for (size_t i = 0; i < bytes; ++i) {
            const int d = std::abs(int(frame.pixels[i]) - int(static_cast<uint8_t>(theirs[i])));
            sum += d;
            worst = std::max(worst, d);
        }
        const double mean = sum / double(bytes);
        std::printf("frame %d: mean difference %.3f, largest %d\n", index, mean, worst);
        // Both sides convert the same decoded picture; their chroma upsampling
        // may round differently, nothing more.
        if (mean > 2.0) status = 1;
    }
    VYR_CloseVideo(video);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 3) return Write(argv[2]);
    if (mode == "decode" && argc == 3) return Decode(argv[2]);
    if (mode == "upload" && argc == 3) return Upload(argv[2]);
    if (mode == "check" && argc > 4) {
        std::vector<int> indexes;
        for (int i = 4; i < argc; ++i) indexes.push_back(std::atoi(argv[i]));
        return Check(argv[2], argv[3], indexes);
    }
    std::fprintf(stderr, "usage: vh_video_bench write OUT | decode CLIP | upload CLIP | check CLIP RAW N...\n");
    return 2;
}
