/*
 * Checks the decoding of audio files to interleaved 16-bit samples, in one go through
 * DecodeAudioFileToPcm and piece by piece through PcmStreamReader. The tests write their own WAV
 * and FLAC files from generated samples. Both formats are lossless, so decoded data can be
 * compared with the source sample for sample.
 */
#include "platform/audio_decode.h"

#include <string_view>

#include <gtest/gtest.h>

#include "audio_media_fixture.h"

namespace vh::platform {
namespace {

using test::MediaDir;

TEST(AudioDecode, FilesDecodeToTheExactPcm) {
    struct Case {
        std::string_view name;
        std::string file;
        int channels;
        int rate;
        int frames;
    };
    // Rates other than 48 kHz must come back as stored, since decoding does no resampling. Frame
    // counts such as 3001 and 5003 would expose a tail that is cut off or padded to a round block.
    const Case cases[] = {
        {"mono WAV at 48 kHz", "mono.wav", 1, 48000, 1000},
        {"stereo WAV at 44.1 kHz keeps its rate", "stereo.wav", 2, 44100, 3001},
        {"mono FLAC over several blocks", "mono.flac", 1, 48000, 10000},
        {"stereo FLAC at 22.05 kHz", "stereo.flac", 2, 22050, 5003},
    };
    MediaDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> pcm = test::RampPcm(c.frames, c.channels);
        const std::string path = dir.File(c.file);
        const bool written = c.file.ends_with(".wav") ? test::WriteWav(path, c.channels, c.rate, pcm)
                                                      : test::WriteFlac(path, c.channels, c.rate, pcm);
        ASSERT_TRUE(written);
        std::vector<int16_t> decoded;
        uint32_t channels = 0, rate = 0;
        ASSERT_TRUE(DecodeAudioFileToPcm(path.c_str(), decoded, channels, rate));
        EXPECT_EQ(channels, static_cast<uint32_t>(c.channels));
        EXPECT_EQ(rate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(decoded, pcm);
    }
}

TEST(AudioDecode, EmptyAndUnreadableFiles) {
    MediaDir dir;
    ASSERT_TRUE(test::WriteWav(dir.File("empty.wav"), 1, 48000, {}));
    { std::ofstream(dir.File("junk.wav"), std::ios::binary) << "this is no audio file at all"; }
    // The vector starts filled, so decoding the empty file has to clear it. A WAV without samples
    // is still a success and reports its channel count; junk, a missing file and a null path are
    // failures.
    std::vector<int16_t> pcm{1, 2, 3};
    uint32_t channels = 0, rate = 0;
    EXPECT_TRUE(DecodeAudioFileToPcm(dir.File("empty.wav").c_str(), pcm, channels, rate));
    EXPECT_TRUE(pcm.empty());
    EXPECT_EQ(channels, 1u);
    EXPECT_FALSE(DecodeAudioFileToPcm(dir.File("junk.wav").c_str(), pcm, channels, rate));
    EXPECT_FALSE(DecodeAudioFileToPcm(dir.File("missing.wav").c_str(), pcm, channels, rate));
    EXPECT_FALSE(DecodeAudioFileToPcm(nullptr, pcm, channels, rate));
}

TEST(AudioDecode, SurroundIsMixedDownToStereo) {
    MediaDir dir;
    const std::vector<int16_t> pcm = test::ConstantPcm(2000, 6, 1000);
    ASSERT_TRUE(test::WriteWav(dir.File("surround.wav"), 6, 48000, pcm));
    std::vector<int16_t> decoded;
    uint32_t channels = 0, rate = 0;
    ASSERT_TRUE(DecodeAudioFileToPcm(dir.File("surround.wav").c_str(), decoded, channels, rate));
    EXPECT_EQ(channels, 2u);
    // Mixing down keeps the number of frames: 2000 frames of 2 channels make 4000 samples, where
    // the six-channel source had 12000.
    EXPECT_EQ(decoded.size(), 4000u);
}

TEST(AudioDecode, StreamReaderRewindsToTheFirstSample) {
    MediaDir dir;
    const std::vector<int16_t> pcm = test::RampPcm(9000, 1);
    ASSERT_TRUE(test::WriteFlac(dir.File("a.flac"), 1, 48000, pcm));
    PcmStreamReader reader;
    ASSERT_TRUE(reader.Open(dir.File("a.flac").c_str()));
    std::vector<int16_t> all;
    // One vector goes into every call, so the comparison below needs Read to append its piece and
    // the last call, which finds no data, to leave the vector alone.
    while (reader.Read(all) == PcmStreamReader::ReadResult::Data) {
    }
    EXPECT_EQ(all, pcm);
    std::vector<int16_t> more;
    // Reading on after the end reports the end again; the reader does not start over until it is
    // rewound.
    EXPECT_EQ(reader.Read(more), PcmStreamReader::ReadResult::EndOfStream);
    ASSERT_TRUE(reader.Rewind());
    std::vector<int16_t> first;
    ASSERT_EQ(reader.Read(first), PcmStreamReader::ReadResult::Data);
    ASSERT_FALSE(first.empty());
    // One read may return less than the whole file, so its samples are compared with just the
    // beginning of the source.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), pcm.begin()));
}

}  // namespace
}  // namespace vh::platform
