/*
 * Builds RGBA pixels from a function, writes them as image files into a folder that lives as long
 * as its object, and reads the bytes back so that a test can cut or alter them. MakeVhtex
 * assembles its container in memory, ready for WriteBytes or for the map of a MemoryHook. Both
 * classes tie a resource to a scope: the folder on disk and the installed read hook.
 */
#pragma once
// Test images written at run time (PNG, JPEG, ".vhtex") into a fresh temp
// folder, and an in-memory file-read hook.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "core/crc32.h"
#include "core/file_io.h"
#include "core/file_read_hook.h"
#include "platform/texture_files.h"

namespace vh::platform::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vh_img_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, hence the writable buffer. On failure
        // path stays empty and the destructor removes nothing.
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// width * height RGBA pixels from a function of (x, y).
template <typename F>
std::vector<uint8_t> MakePixels(int w, int h, F colourAt) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = colourAt(x, y);
            // Pixels are row-major: at width 6, pixel (2, 1) starts at (1 * 6 + 2) * 4 = 32. The
            // colour must offer four contiguous bytes through data().
            std::memcpy(&px[(static_cast<size_t>(y) * w + x) * 4], c.data(), 4);
        }
    return px;
}

inline bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& px) {
    return stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4) != 0;
}

inline bool WriteJpeg(const std::string& path, int w, int h, const std::vector<uint8_t>& px) {
    return stbi_write_jpg(path.c_str(), w, h, 4, px.data(), 95) != 0;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    return core::ReadFileBytes(path).value_or(std::vector<uint8_t>{});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A well-formed ".vhtex" file for the pixels.
inline std::vector<uint8_t> MakeVhtex(uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
    std::vector<uint8_t> f(kVhtexHeaderSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(f.data(), "VHTX1\0\0\0", 8);
    put32(8, 1);
    put32(16, w);
    put32(20, h);
    put32(24, 1);
    put32(28, 4);
    put32(32, 1);
    // Multiplied in 64 bits and stored low half first: 6 x 5 gives 120 and 0. px must hold exactly
    // this many bytes for header and data to agree.
    const uint64_t count = uint64_t(w) * h * 4;
    put32(36, static_cast<uint32_t>(count));
    put32(40, static_cast<uint32_t>(count >> 32));
    put32(44, core::Crc32(px));
    f.insert(f.end(), px.begin(), px.end());
    return f;
}

// Serves files from memory through the engine file-read hook while alive.
class MemoryHook {
public:
    MemoryHook() { VYR_SetFileReadHook(&Read, nullptr, this); }
    // Clears the hook instead of restoring an earlier one, so the lifetimes of two hooks must not
    // overlap.
    ~MemoryHook() { VYR_SetFileReadHook(nullptr, nullptr, nullptr); }
    std::map<std::string, std::vector<uint8_t>> files;

private:
    // Returns 1 with a malloc'ed copy that this class never frees, or 0 with both outputs
    // untouched for an unknown path. An empty file still gets one byte, as malloc(0) may return
    // null.
    static int Read(const char* path, void* user, void** data, std::uint64_t* size) {
        auto* self = static_cast<MemoryHook*>(user);
        const auto it = self->files.find(path);
        if (it == self->files.end()) return 0;
        *size = it->second.size();
        *data = std::malloc(it->second.size() ? it->second.size() : 1);
        std::memcpy(*data, it->second.data(), it->second.size());
        return 1;
    }
};

}  // namespace vh::platform::test
