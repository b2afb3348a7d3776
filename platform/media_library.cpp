#include "platform/media_library.h"

#include <dlfcn.h>

#include <string>

#include "core/log.h"

namespace vh::platform {

namespace {

// The file names the linker would have recorded: each library's major version
// is its interface's, and the headers were written for that one.
#define VH_MEDIA_SONAME(library, major) ("lib" #library ".so." AV_STRINGIFY(major))

struct Handles {
    void* avutil = nullptr;
    void* swresample = nullptr;
    void* swscale = nullptr;
    void* avcodec = nullptr;
    void* avformat = nullptr;
};

// Empty on success, else the loader's reason.
std::string Load(MediaLibrary& media) {
    Handles h;
    // Dependencies first, so that a missing one is named as itself.
    const struct {
        void** handle;
        const char* soname;
    } libraries[] = {
        {&h.avutil, VH_MEDIA_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)},
        {&h.swresample, VH_MEDIA_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR)},
        {&h.swscale, VH_MEDIA_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR)},
        {&h.avcodec, VH_MEDIA_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)},
        {&h.avformat, VH_MEDIA_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)},
    };
    for (const auto& library : libraries) {
        // Never closed: FFmpeg keeps process-wide state, and decoders may be
        // open on other threads until the program ends.
        *library.handle = ::dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
        if (!*library.handle) {
            const char* reason = ::dlerror();
            return reason ? reason : library.soname;
        }
    }
#define VH_MEDIA_RESOLVE(library, function)                                                  \
    media.function = reinterpret_cast<decltype(&::function)>(::dlsym(h.library, #function)); \
    if (!media.function) return std::string(#function) + " is missing from lib" #library;
    VH_MEDIA_FUNCTIONS(VH_MEDIA_RESOLVE)
#undef VH_MEDIA_RESOLVE
    return {};
}

#undef VH_MEDIA_SONAME

}  // namespace

const MediaLibrary* Media() {
    static const MediaLibrary* const loaded = []() -> const MediaLibrary* {
        static MediaLibrary media;
        const std::string failure = Load(media);
        if (failure.empty()) return &media;
        VYR_LogError("[media] FFmpeg's libraries could not be loaded (%s); video and audio files will not open",
                     failure.c_str());
        return nullptr;
    }();
    return loaded;
}

}  // namespace vh::platform
