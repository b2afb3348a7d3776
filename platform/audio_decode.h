#pragma once
// Audio decoding with FFmpeg: the first audio stream of a file as interleaved
// signed 16-bit PCM at the stream's own sample rate. Mono and stereo keep their
// channel count; wider layouts are mixed down to stereo, the widest the mixer
// plays. Free of FFmpeg types: the decoder state stays in the .cpp.

#include <cstdint>
#include <memory>
#include <vector>

namespace vh::platform {

// Reads a file's audio one decoded block at a time (the video soundtrack
// streams this way; whole-file loads loop over it).
class PcmStreamReader {
public:
    enum class ReadResult { Data, EndOfStream, Error };

    PcmStreamReader();
    ~PcmStreamReader();
    PcmStreamReader(const PcmStreamReader&) = delete;
    PcmStreamReader& operator=(const PcmStreamReader&) = delete;

    // False when the file does not open or holds no decodable audio stream.
    [[nodiscard]] bool Open(const char* path);
    uint32_t Channels() const;
    uint32_t SampleRate() const;

    // Appends the next decoded block (whole frames, interleaved samples) to
    // `out`. Data may append nothing when a block converts to no frames. After
    // EndOfStream or Error, further reads give the same until Rewind.
    ReadResult Read(std::vector<int16_t>& out);
    // Back to the first sample; false when the file cannot seek.
    [[nodiscard]] bool Rewind();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decodes a whole file. A file with an audio stream but no samples succeeds
// with empty PCM. False on any failure, with `pcm` emptied.
[[nodiscard]] bool DecodeAudioFileToPcm(const char* path, std::vector<int16_t>& pcm, uint32_t& channels,
                                        uint32_t& sampleRate);

}  // namespace vh::platform
