// Video files: opened, and the first frames decoded and converted to RGBA,
// as the video bindings' decoding worker does.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/video.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (vh::fuzz::QuietLog(), true);
    (void)quiet;
    const std::string path = vh::fuzz::WriteScratchFile("video.bin", data, size);
    VYR_Video* video = VYR_OpenVideo(path.c_str());
    if (video == nullptr) return 0;
    VYR_VideoFrame frame;
    for (int i = 0; i < 8 && VYR_DecodeVideoFrame(video, &frame); ++i) {
        if (frame.pixels.size() != static_cast<std::size_t>(video->width) * video->height * 4) __builtin_trap();
    }
    VYR_CloseVideo(video);
    return 0;
}
