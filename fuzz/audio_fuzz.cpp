// Sound files: decoded whole to 16-bit PCM, as sounds and music are loaded.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/audio_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (vh::fuzz::QuietLog(), true);
    (void)quiet;
    const std::string path = vh::fuzz::WriteScratchFile("sound.bin", data, size);
    std::vector<int16_t> pcm;
    uint32_t channels = 0;
    uint32_t rate = 0;
    if (vh::platform::DecodeAudioFileToPcm(path.c_str(), pcm, channels, rate)) {
        if (channels == 0 || pcm.size() % channels != 0) __builtin_trap();
    }
    return 0;
}
