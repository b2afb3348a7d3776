#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio_decode.h"
#include "platform/media_library.h"
#include "platform/video.h"
// Its writers call FFmpeg, which this program does not link: only its folder
// and the PCM it makes are used here.
#include "tests/platform/audio_media_fixture.h"

namespace vh::platform {
namespace {

bool Loaded(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

const char* const kAvformat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
const char* const kAvcodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
// Taken during static initialisation, before anything could open a file.
const bool kLoadedAtStart = Loaded(kAvformat) || Loaded(kAvcodec);

TEST(MediaLoading, TheFirstDecodeLoadsTheLibrariesAndDecodes) {
    EXPECT_FALSE(kLoadedAtStart) << "FFmpeg was loaded before the program opened a media file";
    test::MediaDir folder;
    const std::vector<int16_t> pcm = test::RampPcm(2000, 2);
    const std::string path = folder.File("first.wav");
    ASSERT_TRUE(test::WriteWav(path, 2, 44100, pcm));
    std::vector<int16_t> decoded;
    uint32_t channels = 0, rate = 0;
    ASSERT_TRUE(DecodeAudioFileToPcm(path.c_str(), decoded, channels, rate));
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(decoded, pcm);
    EXPECT_TRUE(Loaded(kAvformat));
    EXPECT_NE(Media(), nullptr);
}

// Opens that fail, the first of them in a fresh process the one that loads
// the libraries, answer as an unreadable file always has; a good file after
// them still decodes.
TEST(MediaLoading, FailedOpensAnswerAsBefore) {
    EXPECT_FALSE(kLoadedAtStart);
    test::MediaDir folder;
    ASSERT_TRUE(test::WriteWav(folder.File("sound.wav"), 1, 48000, test::RampPcm(500, 1)));
    { std::ofstream(folder.File("text.wav"), std::ios::binary) << "this is no audio file at all"; }
    enum class Open { Audio, Video };
    struct Case {
        std::string_view name;
        Open open;
        std::string_view file;
        bool opens;
    };
    const Case cases[] = {
        {"a missing file as audio", Open::Audio, "missing.wav", false},
        {"text as audio", Open::Audio, "text.wav", false},
        {"a missing file as video", Open::Video, "missing.mkv", false},
        {"a sound as video: no video stream", Open::Video, "sound.wav", false},
        {"a sound as audio", Open::Audio, "sound.wav", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(std::string(c.file));
        if (c.open == Open::Audio) {
            PcmStreamReader reader;
            EXPECT_EQ(reader.Open(path.c_str()), c.opens);
        } else {
            VYR_Video* video = VYR_OpenVideo(path.c_str());
            EXPECT_EQ(video != nullptr, c.opens);
            VYR_CloseVideo(video);
        }
    }
}

}  // namespace
}  // namespace vh::platform
