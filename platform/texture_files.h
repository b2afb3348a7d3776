#pragma once
// Textures from files: image files (PNG through libpng, JPEG through
// libjpeg-turbo, BMP, GIF and TGA through stb_image), the engine's raw ".vhtex" format (magic "VHTX1") with its CRC-32
// check, colour-keyed images, mipmapped textures from pixels, texture updates
// with a row pitch, and PNG encoding.
//
// Every loader reads through the engine file-read hook first and falls back
// to the disk. Failures return null or false without a log line, except an
// image refused for its format or for the memory budget (DecodeImageBytes).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/texture.h"
#include "platform/vyr_types.h"

// Image paths go through the texture cache (same path, same handle); a path
// ending in ".vhtex" in any letter case loads a new texture per call. The
// size outputs are written only on success.
VYR_Texture* VYR_LoadTexture(GraphicsDevice* device, const char* path, int* width, int* height);
[[nodiscard]] bool VYR_LoadVhtexTexture(GraphicsDevice* device, const char* path, int* width, int* height,
                                        VYR_Texture** out);
// Pixels whose red, green and blue each lie within tolerance (its low 8 bits)
// of the key get alpha 0. Not cached.
VYR_Texture* VYR_LoadTextureColorKeyed(GraphicsDevice* device, const char* path, const VYR_Color* key, int tolerance,
                                       int* width, int* height);

namespace vh::platform {

// Pixel bytes in one heap block: either the block a decoder returned, taken
// over as it is (so a decoded image is held once, never copied), or a copy
// made with std::malloc.
class PixelBuffer {
public:
    using Release = void (*)(void*);

    PixelBuffer() = default;
    template <class It>
    PixelBuffer(It first, It last) {
        const auto count = static_cast<size_t>(std::distance(first, last));
        Allocate(count);
        std::copy(first, last, data_);
    }
    PixelBuffer(const PixelBuffer& other) : PixelBuffer(other.begin(), other.end()) {}
    PixelBuffer(PixelBuffer&& other) noexcept { Swap(other); }
    PixelBuffer& operator=(PixelBuffer other) noexcept {
        Swap(other);
        return *this;
    }
    ~PixelBuffer() {
        if (data_ && release_) release_(data_);
    }
    // Takes over size bytes at data, given back through release.
    [[nodiscard]] static PixelBuffer Adopt(uint8_t* data, size_t size, Release release) noexcept {
        PixelBuffer b;
        b.data_ = data;
        b.size_ = data ? size : 0;
        b.release_ = release;
        return b;
    }

    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    uint8_t& operator[](size_t i) noexcept { return data_[i]; }
    const uint8_t& operator[](size_t i) const noexcept { return data_[i]; }
    uint8_t* begin() noexcept { return data_; }
    uint8_t* end() noexcept { return data_ + size_; }
    const uint8_t* begin() const noexcept { return data_; }
    const uint8_t* end() const noexcept { return data_ + size_; }

    friend bool operator==(const PixelBuffer& a, const std::vector<uint8_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void Allocate(size_t count) {
        if (count == 0) return;
        data_ = static_cast<uint8_t*>(std::malloc(count));
        if (!data_) throw std::bad_alloc();
        size_ = count;
        release_ = std::free;
    }
    void Swap(PixelBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(release_, other.release_);
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    Release release_ = nullptr;
};

struct DecodedImage {
    int width = 0;
    int height = 0;
    PixelBuffer rgba;  // width * height * 4, rows top to bottom
};

// Reads the whole file: the hook first, then the disk. False when neither
// delivers it (an empty file on disk counts as not delivered).
[[nodiscard]] bool ReadWholeFile(const char* path, std::vector<uint8_t>* out);

// Decodes a PNG, JPEG, BMP (uncompressed), GIF (first frame) or TGA image to
// RGBA8; the first bytes name the format, never the file name. Refused before
// any decoder allocates: PNM, PSD, HDR and PIC files (logged once per name
// with their format), either edge 0 or above maxEdge (maxEdge <= 0: no
// limit), width x height x 4 above the image memory budget (logged once per
// name; image_memory.h), and a file shorter than its declared layout needs.
// No decode holds more than the budget at once; a cut file is a failure.
// name only labels the log line.
[[nodiscard]] bool DecodeImageBytes(std::span<const uint8_t> bytes, int maxEdge, DecodedImage* out,
                                    std::string_view name = {});
[[nodiscard]] bool DecodeImageFile(const char* path, int maxEdge, DecodedImage* out);

// Colour keying on decoded pixels (see VYR_LoadTextureColorKeyed).
void ApplyColorKey(DecodedImage& image, const VYR_Color& key, int tolerance);

// ".vhtex" layout: a 52-byte header, then the pixels.
inline constexpr size_t kVhtexHeaderSize = 52;

struct VhtexImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> pixels;  // points into the file bytes
};

// Checks every header and size rule, and the CRC when verifyCrc. maxEdge <= 0
// means the device limit is unknown.
[[nodiscard]] bool ParseVhtex(std::span<const uint8_t> file, int maxEdge, bool verifyCrc, VhtexImage* out);

// Whether an environment value of "VH_VHTEX_VERIFY_CRC" asks for the check:
// unset (null), empty, or starting with 1, T, t, Y or y.
bool VhtexCrcSwitchOn(const char* value);
// The process-wide decision, read from the environment on first use.
bool VhtexCrcCheckEnabled();
// Test seam: forget the decision so the next load reads the variable again.
void ResetVhtexCrcDecisionForTests();

// True when the path's last six characters are ".vhtex" in any letter case.
bool IsVhtexPath(const char* path);

// GL-side makers; main thread only.
VYR_Texture* CreateImageTexture(GraphicsDevice* device, const DecodedImage& image);
// Level 0 from the pixels, the other levels generated.
VYR_Texture* CreateMipmappedTexture(GraphicsDevice* device, const uint8_t* rgba, int width, int height);

// Replaces all pixels of level 0. A pitch below 1 means width * 4; a pitch
// shorter than a row is refused rather than read past the caller's buffer.
// Lower mip levels are not regenerated.
bool UpdateTexturePixels(GraphicsDevice* device, VYR_Texture* texture, const uint8_t* rgba, int pitch);

// Encodes RGBA8 rows (pitch bytes apart; below 1: width * 4) as a PNG file.
[[nodiscard]] bool WritePngFile(const char* path, const uint8_t* rgba, int width, int height, int pitch);
// Encodes tightly packed RGBA8 rows as PNG file bytes into out. The encoder
// counts in int: callers keep (width * 4 + 1) * height well below 2^31.
[[nodiscard]] bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* out);

}  // namespace vh::platform
