/*
 * Builds media files whose content is known exactly. A test describes a video track, an audio
 * track or both, and WriteMediaFile opens one encoder per track, writes the header, pushes frames
 * through detail::Drain and finishes with the trailer. That order matters: streams must exist
 * before the header, and encoders must be flushed before the trailer. Encoding failures travel
 * back as a bool, and MediaDir supplies a folder that disappears with its contents.
 */
#pragma once
// Media files made at run time for the audio and video tests: WAV written by
// hand, FLAC and lossless video (FFV1 in Matroska, optionally with a PCM
// soundtrack) encoded with FFmpeg's own libraries, all in a fresh temp folder.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/wav_file.h"

namespace vh::platform::test {

// Owns one folder for the life of the object. An empty path means the folder could not be made.
class MediaDir {
public:
    MediaDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vh_media_XXXXXX").string();
        // mkdtemp replaces the six X characters inside the string itself, so pattern holds the
        // real name afterwards. It returns null on failure, which leaves path empty.
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~MediaDir() {
        std::error_code ec;
        // The error_code overload reports trouble through ec instead of throwing, since an
        // exception leaving a destructor ends the program.
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    MediaDir(const MediaDir&) = delete;
    MediaDir& operator=(const MediaDir&) = delete;
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

using VantaHollow::Testing::WriteWav;

// `frames` frames of one constant value in every channel.
inline std::vector<int16_t> ConstantPcm(int frames, int channels, int16_t value) {
    return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
}

// A deterministic non-trivial signal (a saw with a per-channel offset).
inline std::vector<int16_t> RampPcm(int frames, int channels) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    // Values run from -10000 to 9999. Channel 0 starts at -10000 and channel 1 at -9000; at frame
    // 541 channel 0 has wrapped, 541 * 37 = 20017, which gives 17 - 10000 = -9983.
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(f) * channels + c] = static_cast<int16_t>(((f * 37 + c * 1000) % 20000) - 10000);
    return pcm;
}

struct VideoTrackSpec {
    int width = 0;
    int height = 0;
    // Also sets the encoder's clock: a tick is 1/fps second and frame i is stamped i.
    int fps = 25;
    std::vector<std::vector<uint8_t>> framesBgra;  // width x height x 4 each
    // What the encoder stores: the BGRA frames are converted to it first.
    AVPixelFormat storedFormat = AV_PIX_FMT_BGRA;
};

struct AudioTrackSpec {
    // The encoder is opened with packed 16-bit samples, so the codec must accept that format.
    AVCodecID codec = AV_CODEC_ID_PCM_S16LE;
    int channels = 1;
    int rate = 48000;
    std::vector<int16_t> samples;  // interleaved
};

namespace detail {

// Owns the codec context only; the stream belongs to the format context and is freed with it.
struct Encoder {
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&ctx); }
};

// Feeds one frame to the encoder and writes out the packets that are ready. A null frame starts
// the flush: the encoder then hands over what it still holds, and takes no more frames.
inline bool Drain(AVFormatContext* oc, Encoder& e, const AVFrame* frame) {
    if (avcodec_send_frame(e.ctx, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int rc = avcodec_receive_packet(e.ctx, pkt);
        // EAGAIN means the encoder wants more input, EOF that the flush is complete. Both end the
        // loop normally.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) {
            ok = false;
            break;
        }
        // Video frames last one tick, so the container's duration covers the
        // last frame too.
        if (e.ctx->codec_type == AVMEDIA_TYPE_VIDEO && pkt->duration == 0) pkt->duration = 1;
        // Writing the header may change the stream's time base. Matroska counts milliseconds, so
        // at 25 fps timestamp 3 becomes 120 and a duration of one tick becomes 40.
        av_packet_rescale_ts(pkt, e.ctx->time_base, e.stream->time_base);
        pkt->stream_index = e.stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the next turn can
        // reuse it.
        if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
    }
    av_packet_free(&pkt);
    return ok;
}

}  // namespace detail

// Writes a file with the given tracks (either may be null) in the named
// container ("matroska", "flac", "wav"...). False on any encoder failure.
inline bool WriteMediaFile(const std::string& path, const char* container, const VideoTrackSpec* video,
                           const AudioTrackSpec* audio) {
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, container, path.c_str()) < 0) return false;
    detail::Encoder venc, aenc;
    bool ok = true;
    if (video) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        venc.ctx = avcodec_alloc_context3(codec);
        venc.ctx->width = video->width;
        venc.ctx->height = video->height;
        venc.ctx->pix_fmt = video->storedFormat;
        venc.ctx->time_base = AVRational{1, video->fps};
        venc.ctx->framerate = AVRational{video->fps, 1};
        // Some containers keep the codec headers in their own header. The flag must be set before
        // avcodec_open2, and the parameters are copied after it, because opening the encoder
        // produces those headers.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) venc.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = ok && avcodec_open2(venc.ctx, codec, nullptr) >= 0;
        venc.stream = avformat_new_stream(oc, nullptr);
        ok = ok && venc.stream && avcodec_parameters_from_context(venc.stream->codecpar, venc.ctx) >= 0;
        if (ok) venc.stream->time_base = venc.ctx->time_base;
    }
    if (audio) {
        const AVCodec* codec = avcodec_find_encoder(audio->codec);
        aenc.ctx = avcodec_alloc_context3(codec);
        aenc.ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        aenc.ctx->sample_rate = audio->rate;
        av_channel_layout_default(&aenc.ctx->ch_layout, audio->channels);
        aenc.ctx->time_base = AVRational{1, audio->rate};
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) aenc.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = ok && avcodec_open2(aenc.ctx, codec, nullptr) >= 0;
        aenc.stream = avformat_new_stream(oc, nullptr);
        ok = ok && aenc.stream && avcodec_parameters_from_context(aenc.stream->codecpar, aenc.ctx) >= 0;
        if (ok) aenc.stream->time_base = aenc.ctx->time_base;
    }
    ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(oc, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    if (ok && video) {
        for (size_t i = 0; ok && i < video->framesBgra.size(); ++i) {
            // Drops the previous buffer, which the encoder may still reference, and resets the
            // fields, so format and size are set again before a new buffer is requested.
            av_frame_unref(frame);
            frame->format = video->storedFormat;
            frame->width = video->width;
            frame->height = video->height;
            ok = av_frame_get_buffer(frame, 0) >= 0;
            if (!ok) break;
            if (video->storedFormat == AV_PIX_FMT_BGRA) {
                // Copied row by row because linesize may include padding, while the source rows
                // are exactly width * 4 bytes.
                for (int y = 0; y < video->height; ++y)
                    std::memcpy(frame->data[0] + y * frame->linesize[0],
                                video->framesBgra[i].data() + y * video->width * 4,
                                static_cast<size_t>(video->width) * 4);
            } else {
                // The scaler leaves the last chroma column of an odd width
                // unwritten: start from black with neutral chroma.
                ptrdiff_t lines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
                av_image_fill_black(frame->data, lines, video->storedFormat, AVCOL_RANGE_MPEG, video->width,
                                    video->height);
                // Source and target have the same size, so only the pixel format changes.
                SwsContext* sws =
                    sws_getContext(video->width, video->height, AV_PIX_FMT_BGRA, video->width, video->height,
                                   video->storedFormat, SWS_POINT, nullptr, nullptr, nullptr);
                const uint8_t* src[4] = {video->framesBgra[i].data(), nullptr, nullptr, nullptr};
                const int srcStride[4] = {video->width * 4, 0, 0, 0};
                ok = sws &&
                     sws_scale(sws, src, srcStride, 0, video->height, frame->data, frame->linesize) == video->height;
                sws_freeContext(sws);
                // Without this break the assignment from Drain below would overwrite the failure.
                if (!ok) break;
            }
            frame->pts = static_cast<int64_t>(i);
            ok = detail::Drain(oc, venc, frame);
        }
        ok = ok && detail::Drain(oc, venc, nullptr);
    }
    if (ok && audio) {
        // PCM encoders report a frame size of 0 and take any length, hence 1024. The last chunk
        // may be shorter: 2500 frames go out as 1024, 1024 and 452.
        const int chunk = aenc.ctx->frame_size > 0 ? aenc.ctx->frame_size : 1024;
        const int total = static_cast<int>(audio->samples.size() / audio->channels);
        for (int pos = 0; ok && pos < total; pos += chunk) {
            const int n = std::min(chunk, total - pos);
            av_frame_unref(frame);
            frame->format = AV_SAMPLE_FMT_S16;
            frame->sample_rate = audio->rate;
            av_channel_layout_default(&frame->ch_layout, audio->channels);
            frame->nb_samples = n;
            ok = av_frame_get_buffer(frame, 0) >= 0;
            if (!ok) break;
            std::memcpy(frame->data[0], audio->samples.data() + static_cast<size_t>(pos) * audio->channels,
                        static_cast<size_t>(n) * audio->channels * 2);
            // The audio clock ticks once per sample frame, so the position is the timestamp.
            frame->pts = pos;
            ok = detail::Drain(oc, aenc, frame);
        }
        ok = ok && detail::Drain(oc, aenc, nullptr);
    }
    av_frame_free(&frame);
    // The trailer also writes packets still queued for interleaving, so it comes before the file
    // is closed. It is skipped if the header or any later step failed.
    if (ok) ok = av_write_trailer(oc) >= 0;
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

inline bool WriteFlac(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples) {
    AudioTrackSpec a{.codec = AV_CODEC_ID_FLAC, .channels = channels, .rate = rate, .samples = samples};
    return WriteMediaFile(path, "flac", nullptr, &a);
}

}  // namespace vh::platform::test
