#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio_decode.h"
#include "platform/media_library.h"
#include "platform/video.h"
#include "tools/wav_file.h"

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

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vh_media_loading_XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

std::vector<int16_t> Ramp(int frames, int channels) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((static_cast<int>(i) * 53 % 20000) - 10000);
    return pcm;
}

TEST(MediaLoading, TheFirstDecodeLoadsTheLibrariesAndDecodes) {
    EXPECT_FALSE(kLoadedAtStart) << "FFmpeg was loaded before the program opened a media file";
    Folder folder;
    const std::vector<int16_t> pcm = Ramp(2000, 2);
    const std::string path = folder.File("first.wav");
    ASSERT_TRUE(VantaHollow::Testing::WriteWav(path, 2, 44100, pcm));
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
    Folder folder;
    ASSERT_TRUE(VantaHollow::Testing::WriteWav(folder.File("sound.wav"), 1, 48000, Ramp(500, 1)));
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
        const std::string path = folder.File(c.file);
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
