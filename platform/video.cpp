// Video frame decoding with FFmpeg: the first video stream of a file,
// converted by libswscale to RGBA with alpha forced to 255, timestamps taken
// from the stream's start time.

#include "platform/video.h"

#include <cstring>
#include <limits>
#include <memory>

#include "platform/media_library.h"

namespace vh::platform {

// Everything needed to decode one open file, owned by VYR_Video::reader. VYR_OpenVideo fills it
// step by step, ReceiveFrame advances it, and ConvertFrame reuses its scaler and buffer between
// frames.
struct VideoDecoder {
    explicit VideoDecoder(const MediaLibrary& media) : m(media) {}

    const MediaLibrary& m;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int64_t startTime = 0;  // stream time base
    double msPerTick = 0.0;
    bool demuxEnded = false;  // the drain packet has been sent
    bool ended = false;       // every frame has come out; false until a rewind
    // Where the scaler writes: rows padded to kScaleRowAlign bytes and
    // kScaleSlack bytes past the last one, since its vector code stores whole
    // blocks past a row's end (up to 60 bytes for 4:2:0 sources whose width
    // is not a multiple of 16). The frame handed out is copied from it.
    uint8_t* scaled = nullptr;  // av_malloc'd
    size_t scaledBytes = 0;

    // Each of these accepts null, so a decoder given up halfway through VYR_OpenVideo is cleaned
    // up here too.
    ~VideoDecoder() {
        m.av_free(scaled);
        m.sws_freeContext(sws);
        m.av_frame_free(&frame);
        m.av_packet_free(&packet);
        m.avcodec_free_context(&codec);
        m.avformat_close_input(&format);
    }
};

namespace {

constexpr size_t kScaleRowAlign = 64;
constexpr size_t kScaleSlack = 64;

bool SizeAllowed(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxVideoDimension && height <= kMaxVideoDimension;
}

// Frame leaves a picture in d.frame; End means the decoder is fully drained; Failed covers demuxer
// and decoder errors.
enum class Next { Frame, End, Failed };

// Pulls the next decoded frame into d.frame.
Next ReceiveFrame(VideoDecoder& d) {
    const MediaLibrary& m = d.m;
    // Asks the decoder first and feeds it a packet when it wants more, since one packet may yield
    // no frame or several.
    for (;;) {
        int rc = m.avcodec_receive_frame(d.codec, d.frame);
        if (rc == 0) return Next::Frame;
        if (rc == AVERROR_EOF) return Next::End;
        // After the drain packet no more input can follow, so a request for more is a failure
        // rather than another turn of the loop.
        if (rc != AVERROR(EAGAIN) || d.demuxEnded) return Next::Failed;
        rc = m.av_read_frame(d.format, d.packet);
        if (rc == AVERROR_EOF) {
            // A null packet drains the decoder; empty packets of the file are never
            // passed on, since the decoder would take one for the same signal.
            d.demuxEnded = true;
            if (m.avcodec_send_packet(d.codec, nullptr) < 0) return Next::Failed;
            continue;
        }
        if (rc < 0) return Next::Failed;
        if (d.packet->stream_index != d.stream || d.packet->size == 0) {
            m.av_packet_unref(d.packet);
            continue;
        }
        rc = m.avcodec_send_packet(d.codec, d.packet);
        // The decoder holds its own reference to the data, so the packet can be released whether
        // or not the send succeeded.
        m.av_packet_unref(d.packet);
        if (rc < 0) return Next::Failed;
    }
}

// pixels is resized after the last step that can return false, so a false return leaves the
// caller's previous picture bytes unchanged.
bool ConvertFrame(VYR_Video& video, const AVFrame& in, std::vector<uint8_t>& pixels) {
    VideoDecoder& d = *video.reader;
    const MediaLibrary& m = d.m;
    // A stream may change its picture size midway; the record follows it.
    if (in.width != video.width || in.height != video.height) {
        if (!SizeAllowed(in.width, in.height)) return false;
        video.width = in.width;
        video.height = in.height;
        video.stride = in.width * 4;
    }
    // Reuses the context while size and pixel format stay the same and replaces it when they
    // change. Source and target sizes are equal, so this converts the format without resizing.
    d.sws = m.sws_getCachedContext(d.sws, in.width, in.height, static_cast<AVPixelFormat>(in.format), video.width,
                                   video.height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!d.sws) return false;
    const size_t rowBytes = static_cast<size_t>(video.width) * 4u;
    // Rounds up to a multiple of 64: width 1918 gives 7672 row bytes and a stride of 7680; at
    // height 1080, need is 8,294,464.
    const size_t stride = (rowBytes + kScaleRowAlign - 1) / kScaleRowAlign * kScaleRowAlign;
    const size_t need = stride * static_cast<size_t>(video.height) + kScaleSlack;
    // The buffer grows when needed and is kept for later frames. The size is zeroed before
    // allocating, so a failure leaves null with size 0 and the next call tries again.
    if (d.scaledBytes < need) {
        m.av_free(d.scaled);
        d.scaledBytes = 0;
        d.scaled = static_cast<uint8_t*>(m.av_malloc(need));
        if (!d.scaled) return false;
        d.scaledBytes = need;
    }
    uint8_t* dst[4] = {d.scaled, nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
    if (m.sws_scale(d.sws, in.data, in.linesize, 0, in.height, dst, dstStride) != video.height) return false;
    pixels.resize(rowBytes * static_cast<size_t>(video.height));
    // Drops the row padding, so the caller gets rows of exactly width * 4 bytes.
    for (int y = 0; y < video.height; ++y)
        std::memcpy(pixels.data() + rowBytes * static_cast<size_t>(y), d.scaled + stride * static_cast<size_t>(y),
                    rowBytes);
    const AVPixFmtDescriptor* desc = m.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in.format));
    // Sources without alpha already come out of the scaler opaque, so only those with it need this
    // pass.
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA))
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return true;
}

}  // namespace
}  // namespace vh::platform

using vh::platform::VideoDecoder;

// Each early return after the decoder is made frees what was opened so far through the unique_ptr.
VYR_Video* VYR_OpenVideo(const char* path) {
    if (!path) return nullptr;
    const vh::platform::MediaLibrary* media = vh::platform::Media();
    if (!media) return nullptr;
    const vh::platform::MediaLibrary& m = *media;
    auto d = std::make_unique<VideoDecoder>(m);
    if (m.avformat_open_input(&d->format, path, nullptr, nullptr) < 0) return nullptr;
    if (m.avformat_find_stream_info(d->format, nullptr) < 0) return nullptr;
    for (unsigned i = 0; i < d->format->nb_streams; ++i) {
        const AVStream* s = d->format->streams[i];
        // Attached pictures, such as cover art, are stored as video streams and are skipped.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            d->stream = static_cast<int>(i);
            break;
        }
    }
    if (d->stream < 0) return nullptr;
    // Lets the demuxer drop the other streams' packets; ReceiveFrame still filters out those that
    // arrive.
    for (unsigned i = 0; i < d->format->nb_streams; ++i)
        if (static_cast<int>(i) != d->stream) d->format->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* s = d->format->streams[d->stream];
    const AVCodecParameters* par = s->codecpar;
    if (!vh::platform::SizeAllowed(par->width, par->height)) return nullptr;
    const AVCodec* decoder = m.avcodec_find_decoder(par->codec_id);
    if (!decoder) return nullptr;
    d->codec = m.avcodec_alloc_context3(decoder);
    if (!d->codec || m.avcodec_parameters_to_context(d->codec, par) < 0) return nullptr;
    if (m.avcodec_open2(d->codec, decoder, nullptr) < 0) return nullptr;
    d->packet = m.av_packet_alloc();
    d->frame = m.av_frame_alloc();
    if (!d->packet || !d->frame) return nullptr;
    d->startTime = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
    // With a time base of 1/90000, a frame at pts 93600 in a stream starting at 90000 is at 40 ms.
    d->msPerTick = av_q2d(s->time_base) * 1000.0;

    auto* video = new VYR_Video;
    video->width = par->width;
    video->height = par->height;
    video->stride = par->width * 4;
    // The container's duration counts microseconds, so 2,500,000 becomes 2500 ms; the stream's own
    // duration, in its time base, is the fallback.
    if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0)
        video->durationMs = static_cast<double>(d->format->duration) * 1000.0 / AV_TIME_BASE;
    else if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        video->durationMs = static_cast<double>(s->duration) * d->msPerTick;
    video->reader = d.release();
    return video;
}

// A failure does not set ended, so the next call tries to go on from where the stream stands.
bool VYR_DecodeVideoFrame(VYR_Video* video, VYR_VideoFrame* frame) {
    if (!video || !video->reader || !frame) return false;
    VideoDecoder& d = *video->reader;
    const vh::platform::MediaLibrary& m = d.m;
    if (d.ended) return false;
    switch (vh::platform::ReceiveFrame(d)) {
        case vh::platform::Next::End:
            d.ended = true;
            return false;
        case vh::platform::Next::Failed:
            return false;
        case vh::platform::Next::Frame:
            break;
    }
    const bool ok = vh::platform::ConvertFrame(*video, *d.frame, frame->pixels);
    if (ok) {
        int64_t pts = d.frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = d.frame->pts;
        frame->timestampMs = pts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(pts - d.startTime) * d.msPerTick;
    }
    m.av_frame_unref(d.frame);
    return ok;
}

bool VYR_RewindVideo(VYR_Video* video) {
    if (!video || !video->reader) return false;
    VideoDecoder& d = *video->reader;
    const vh::platform::MediaLibrary& m = d.m;
    // Seeks to a keyframe at or before the stream's start; if that fails, to a position no later
    // than timestamp 0 of the whole file.
    if (m.av_seek_frame(d.format, d.stream, d.startTime, AVSEEK_FLAG_BACKWARD) < 0 &&
        m.avformat_seek_file(d.format, -1, std::numeric_limits<int64_t>::min(), 0, 0, 0) < 0)
        return false;
    // Discards frames buffered from the old position and ends the drained state, so the decoder
    // takes packets again.
    m.avcodec_flush_buffers(d.codec);
    d.demuxEnded = false;
    d.ended = false;
    return true;
}

int VYR_GetVideoWidth(VYR_Video* video) { return video ? video->width : 0; }
int VYR_GetVideoHeight(VYR_Video* video) { return video ? video->height : 0; }

// Deleting the reader closes the file and frees the decoder state.
void VYR_CloseVideo(VYR_Video* video) {
    if (!video) return;
    delete video->reader;
    delete video;
}
