/*
 * Turns the first audio stream of a media file into interleaved 16-bit PCM, block by block or as a
 * whole. Opening sets up the demuxer and the decoder; each read then feeds packets to the decoder
 * until a frame comes out and converts it with a resampler set up from the frame itself. At the
 * end of the file the decoder is drained first, then the resampler, and only then is the end
 * reported. The whole-file function loops over these reads into one buffer.
 */
#include "platform/audio_decode.h"

#include <limits>

#include "platform/media_library.h"

namespace vh::platform {

// Owns the FFmpeg objects of one open file. The pointers start null and the FFmpeg free functions
// accept that, so dropping a half-opened object releases just what was made. The library table is
// held by reference and must outlive this object.
struct PcmStreamReader::Impl {
    explicit Impl(const MediaLibrary& media) : m(media) {}

    const MediaLibrary& m;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Output channel count (1 or 2) and rate, fixed at opening. A later frame in another layout or
    // rate is converted to these, so the PCM never changes shape midway.
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    // The input side swr was set up for; a frame that differs sets it up again.
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};
    bool demuxEnded = false;                 // the drain packet has been sent
    ReadResult finished = ReadResult::Data;  // sticky end or error

    ~Impl() {
        m.av_channel_layout_uninit(&swrLayout);
        m.swr_free(&swr);
        m.av_frame_free(&frame);
        m.av_packet_free(&packet);
        m.avcodec_free_context(&codec);
        m.avformat_close_input(&format);
    }

    // Keeps the current resampler while frames match its input side, so its buffered samples carry
    // over from block to block. After a failure the resampler is null again.
    bool SetUpResampler(const AVFrame& in) {
        if (swr && in.format == swrFormat && in.sample_rate == swrRate &&
            m.av_channel_layout_compare(&in.ch_layout, &swrLayout) == 0)
            return true;
        m.swr_free(&swr);
        AVChannelLayout outLayout{};
        m.av_channel_layout_default(&outLayout, static_cast<int>(channels));
        // A layout without named channels (raw PCM often has one) is read as the
        // usual layout of its channel count, which swr can mix down.
        AVChannelLayout inLayout{};
        if (in.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            m.av_channel_layout_default(&inLayout, in.ch_layout.nb_channels);
        else
            m.av_channel_layout_copy(&inLayout, &in.ch_layout);
        const int rc =
            m.swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(sampleRate), &inLayout,
                                  static_cast<AVSampleFormat>(in.format), in.sample_rate, 0, nullptr);
        m.av_channel_layout_uninit(&outLayout);
        m.av_channel_layout_uninit(&inLayout);
        if (rc < 0 || m.swr_init(swr) < 0) {
            m.swr_free(&swr);
            return false;
        }
        swrFormat = in.format;
        swrRate = in.sample_rate;
        // The frame's own layout is remembered, not the substitute used above. With the
        // substitute, a stream of unnamed layouts would compare as different on every frame and
        // rebuild the resampler each time.
        m.av_channel_layout_uninit(&swrLayout);
        m.av_channel_layout_copy(&swrLayout, &in.ch_layout);
        return true;
    }

    // Converts `in` (null: what swr still buffers) and appends it.
    bool Append(const AVFrame* in, std::vector<int16_t>& out) {
        // No resampler means no frame has been converted since opening or rewinding, so nothing is
        // left to flush.
        if (!swr) return true;
        const int inSamples = in ? in->nb_samples : 0;
        // An upper bound in frames per channel, counting what the resampler already holds. The
        // buffer grows to it first and is cut back to the real count afterwards: with 2000 samples
        // present, capacity 1200 and stereo it grows to 4400, and if 1152 frames arrive it ends at
        // 4304.
        const int capacity = m.swr_get_out_samples(swr, inSamples);
        if (capacity < 0) return false;
        if (capacity == 0) return true;
        const size_t old = out.size();
        // Byte counts of a decoded sound are 32-bit.
        const uint64_t grown = uint64_t{old} + uint64_t(capacity) * channels;
        if (grown * sizeof(int16_t) > std::numeric_limits<uint32_t>::max()) return false;
        out.resize(static_cast<size_t>(grown));
        auto* dst = reinterpret_cast<uint8_t*>(out.data() + old);
        const int got = m.swr_convert(swr, &dst, capacity,
                                      in ? const_cast<const uint8_t**>(in->extended_data) : nullptr, inSamples);
        if (got < 0) {
            out.resize(old);
            return false;
        }
        out.resize(old + static_cast<size_t>(got) * channels);
        return true;
    }

    // Asks the decoder for a frame before sending more input, because one packet can yield several
    // frames and the decoder may refuse a packet while output is waiting. The loop ends with one
    // converted block, the end or an error.
    ReadResult Read(std::vector<int16_t>& out) {
        if (finished != ReadResult::Data) return finished;
        for (;;) {
            int rc = m.avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                const bool ok = SetUpResampler(*frame) && Append(frame, out);
                m.av_frame_unref(frame);
                if (!ok) return finished = ReadResult::Error;
                return ReadResult::Data;
            }
            if (rc == AVERROR_EOF) {
                const size_t before = out.size();
                // The resampler's tail still has to go out. If it adds samples this call returns
                // Data, and the stored EndOfStream is what the next call gives.
                if (!Append(nullptr, out)) return finished = ReadResult::Error;
                finished = ReadResult::EndOfStream;
                return out.size() == before ? finished : ReadResult::Data;
            }
            if (rc != AVERROR(EAGAIN)) return finished = ReadResult::Error;
            if (demuxEnded) return finished = ReadResult::Error;  // a drained decoder wants no input
            rc = m.av_read_frame(format, packet);
            if (rc == AVERROR_EOF) {
                // A null packet drains the decoder; an empty one would mean the same,
                // so empty packets of the file are never passed on.
                demuxEnded = true;
                if (m.avcodec_send_packet(codec, nullptr) < 0) return finished = ReadResult::Error;
                continue;
            }
            if (rc < 0) return finished = ReadResult::Error;
            // Discarding streams at opening is only a request to the demuxer, so packets of other
            // streams are still filtered here.
            if (packet->stream_index != stream || packet->size == 0) {
                m.av_packet_unref(packet);
                continue;
            }
            rc = m.avcodec_send_packet(codec, packet);
            // Released before the result is checked, so the error path does not keep the packet's
            // data.
            m.av_packet_unref(packet);
            if (rc < 0) return finished = ReadResult::Error;
        }
    }
};

PcmStreamReader::PcmStreamReader() = default;
PcmStreamReader::~PcmStreamReader() = default;

// Builds everything in a local object and hands it over only at the end. After any failure the
// reader is therefore closed: both getters give 0 and reads give Error.
bool PcmStreamReader::Open(const char* path) {
    impl_.reset();
    if (!path) return false;
    const MediaLibrary* media = Media();
    if (!media) return false;
    const MediaLibrary& m = *media;
    auto d = std::make_unique<Impl>(m);
    if (m.avformat_open_input(&d->format, path, nullptr, nullptr) < 0) return false;
    if (m.avformat_find_stream_info(d->format, nullptr) < 0) return false;
    for (unsigned i = 0; i < d->format->nb_streams; ++i) {
        if (d->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            d->stream = static_cast<int>(i);
            break;
        }
    }
    if (d->stream < 0) return false;
    for (unsigned i = 0; i < d->format->nb_streams; ++i)
        if (static_cast<int>(i) != d->stream) d->format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters* par = d->format->streams[d->stream]->codecpar;
    const AVCodec* decoder = m.avcodec_find_decoder(par->codec_id);
    if (!decoder) return false;
    d->codec = m.avcodec_alloc_context3(decoder);
    if (!d->codec || m.avcodec_parameters_to_context(d->codec, par) < 0) return false;
    if (m.avcodec_open2(d->codec, decoder, nullptr) < 0) return false;
    const int inChannels = d->codec->ch_layout.nb_channels;
    if (inChannels <= 0 || d->codec->sample_rate <= 0) return false;
    // Mono stays 1 and stereo 2, while a 5.1 stream with 6 channels gives 2.
    d->channels = inChannels > 2 ? 2u : static_cast<uint32_t>(inChannels);
    d->sampleRate = static_cast<uint32_t>(d->codec->sample_rate);
    d->packet = m.av_packet_alloc();
    d->frame = m.av_frame_alloc();
    if (!d->packet || !d->frame) return false;
    impl_ = std::move(d);
    return true;
}

uint32_t PcmStreamReader::Channels() const { return impl_ ? impl_->channels : 0; }
uint32_t PcmStreamReader::SampleRate() const { return impl_ ? impl_->sampleRate : 0; }

PcmStreamReader::ReadResult PcmStreamReader::Read(std::vector<int16_t>& out) {
    if (!impl_) return ReadResult::Error;
    return impl_->Read(out);
}

bool PcmStreamReader::Rewind() {
    if (!impl_) return false;
    Impl& d = *impl_;
    const MediaLibrary& m = d.m;
    const AVStream* s = d.format->streams[d.stream];
    // A stream's first timestamp need not be zero, so the seek aims at the recorded start, or at 0
    // when none is known. If that fails, the second attempt accepts any position at or before 0 on
    // a stream FFmpeg picks.
    const int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
    if (m.av_seek_frame(d.format, d.stream, start, AVSEEK_FLAG_BACKWARD) < 0 &&
        m.avformat_seek_file(d.format, -1, std::numeric_limits<int64_t>::min(), 0, 0, 0) < 0)
        return false;
    // Flushing also takes the decoder out of its drained state; without it, packets sent after an
    // end of stream would be refused.
    m.avcodec_flush_buffers(d.codec);
    m.swr_free(&d.swr);  // drops samples buffered from before the seek
    d.demuxEnded = false;
    // Cleared only once a seek has worked, so a failed rewind leaves an earlier end or error in
    // place.
    d.finished = ReadResult::Data;
    return true;
}

// The channel count and rate are written only on success; after a failure they keep the caller's
// values.
bool DecodeAudioFileToPcm(const char* path, std::vector<int16_t>& pcm, uint32_t& channels, uint32_t& sampleRate) {
    pcm.clear();
    PcmStreamReader reader;
    if (!reader.Open(path)) return false;
    // One buffer grown geometrically by the vector; never regrown to the exact
    // size at every block.
    for (;;) {
        const auto result = reader.Read(pcm);
        if (result == PcmStreamReader::ReadResult::EndOfStream) break;
        if (result == PcmStreamReader::ReadResult::Error) {
            pcm.clear();
            pcm.shrink_to_fit();
            return false;
        }
    }
    channels = reader.Channels();
    sampleRate = reader.SampleRate();
    return true;
}

}  // namespace vh::platform
