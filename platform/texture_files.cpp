// Textures from files. Sections: file reading; image decoding and colour
// keys; the ".vhtex" rules; GL makers and updates; PNG encoding. The flat
// interface's loaders sit above the caches (resource_calls.cpp).
#include "platform/texture_files.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include <epoxy/gl.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "core/byte_reader.h"
#include "core/crc32.h"
#include "core/file_io.h"
#include "core/file_read_hook.h"
#include "core/log.h"
#include "platform/graphics_device.h"
#include "platform/jpeg_decode.h"
#include "platform/png_decode.h"

namespace vh::platform {

// ---------------------------------------------------------------- files

bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
    if (!path || !out) return false;
    if (VYR_ReadFileViaHook(path, out)) return true;
    std::optional<std::vector<uint8_t>> bytes = core::ReadFileBytes(path, {.regularFileOnly = true});
    if (!bytes || bytes->empty()) {
        out->clear();
        return false;
    }
    *out = std::move(*bytes);
    return true;
}

// ---------------------------------------------------------------- images

namespace {

bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// Whether a file of this size can hold the w x h picture its header declares,
// for the formats where that is known from the header alone: uncompressed
// and run-length TGA and uncompressed BMP, and for GIF from what its codes
// can fill (PNG decodes elsewhere with its own bound). Other formats pass. Without it a few header bytes make the
// decoder allocate and fill gigabytes for a picture the file cannot contain.
bool PictureFitsFile(std::span<const uint8_t> bytes, uint64_t w, uint64_t h) {
    // The decoder's own edge limit; it also keeps the products below exact.
    if (w > (uint64_t{1} << 24) || h > (uint64_t{1} << 24)) return false;
    const uint64_t size = bytes.size();
    if (StartsWith(bytes, "BM")) {
        // The decoder reads past the end of a cut header as zeros, so a cut
        // header would pass with whatever sizes its first bytes declare.
        if (size < 26) return false;
        const uint32_t dataOffset = core::LoadU32(bytes.data() + 10);
        const bool coreHeader = core::LoadU32(bytes.data() + 14) == 12;  // no compression field
        if (!coreHeader && size < 34) return false;
        const uint64_t bitsPerPixel = core::LoadU16(bytes.data() + (coreHeader ? 24 : 28));
        const uint32_t compression = coreHeader ? 0 : core::LoadU32(bytes.data() + 30);
        if (compression != 0 && compression != 3) return true;
        const uint64_t stride = (w * bitsPerPixel + 31) / 32 * 4;
        return dataOffset <= size && stride * h <= size - dataOffset;
    }
    if (StartsWith(bytes, "GIF8")) {
        // The decoder allocates the whole declared canvas before it reads a
        // pixel. LZW codes take at least 3 bits and the i-th code of a table
        // stands for at most i + 1 pixels (never more than 4096), which
        // bounds what the file can fill. A canvas up to 2048 x 2048 passes
        // whatever its data: a small first frame on a larger background is
        // legal.
        const uint64_t codes = size * 8 / 3;
        const uint64_t fillable = codes < 4096 ? codes * (codes + 3) / 2 : codes * 4096;
        return w * h <= std::max<uint64_t>(fillable, uint64_t{2048} * 2048);
    }
    // The decoder takes anything without another format's signature as TGA.
    for (const std::string_view magic : {"\xFF\xD8", "8BPS", "\x53\x80\xF6\x34", "P5", "P6", "#?"})
        if (StartsWith(bytes, magic)) return true;
    if (size < 18) return false;  // cut inside its header, read on as zeros by the decoder
    const uint8_t type = bytes[2];
    const bool runLength = type == 9 || type == 10 || type == 11;
    if (!runLength && type != 1 && type != 2 && type != 3) return true;
    uint64_t offset = 18 + uint64_t{bytes[0]};
    if (bytes[1] != 0) offset += uint64_t{core::LoadU16(bytes.data() + 5)} * ((uint64_t{bytes[7]} + 7) / 8);
    const uint64_t bytesPerPixel = std::max<uint64_t>(1, (uint64_t{bytes[16]} + 7) / 8);
    if (offset > size) return false;
    const uint64_t left = size - offset;
    // Run-length packets: one count byte and at least one pixel for up to 128.
    return runLength ? (w * h + 127) / 128 * (1 + bytesPerPixel) <= left : w * h * bytesPerPixel <= left;
}

}  // namespace

bool DecodeImageBytes(std::span<const uint8_t> bytes, int maxEdge, DecodedImage* out) {
    if (!out || bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    // JPEG through libjpeg-turbo, which is fuzzed upstream and refuses files
    // that stb_image would decode from uninitialised tables.
    if (LooksLikeJpeg(bytes)) return DecodeJpegBytes(bytes, maxEdge, out);
    // PNG through libpng for the same reason; it also checks every chunk's CRC.
    if (LooksLikePng(bytes)) return DecodePngBytes(bytes, maxEdge, out);
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &channels)) return false;
    if (w <= 0 || h <= 0) return false;
    if (maxEdge > 0 && (w > maxEdge || h > maxEdge)) return false;
    if (!PictureFitsFile(bytes, static_cast<uint64_t>(w), static_cast<uint64_t>(h))) return false;

    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 4);
    if (!pixels) return false;
    out->width = w;
    out->height = h;
    out->rgba = PixelBuffer::Adopt(pixels, static_cast<size_t>(w) * h * 4, stbi_image_free);
    return true;
}

bool DecodeImageFile(const char* path, int maxEdge, DecodedImage* out) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) return false;
    return DecodeImageBytes(bytes, maxEdge, out);
}

void ApplyColorKey(DecodedImage& image, const VYR_Color& key, int tolerance) {
    auto keyByte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const int kr = keyByte(key.r), kg = keyByte(key.g), kb = keyByte(key.b);
    // Stored sprite and tile-map files were made with a tolerance that counts
    // its low 8 bits only, so 256 keys exactly like 0.
    const int tol = tolerance & 0xFF;
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        uint8_t* p = &image.rgba[i];
        if (std::abs(p[0] - kr) <= tol && std::abs(p[1] - kg) <= tol && std::abs(p[2] - kb) <= tol) p[3] = 0;
    }
}

// ---------------------------------------------------------------- .vhtex

namespace {

constexpr uint8_t kVhtexMagic[8] = {'V', 'H', 'T', 'X', '1', 0, 0, 0};

// 0 undecided, 1 on, 2 off.
std::atomic<int> gCrcDecision{0};

}  // namespace

bool ParseVhtex(std::span<const uint8_t> file, int maxEdge, bool verifyCrc, VhtexImage* out) {
    if (!out || file.size() < kVhtexHeaderSize) return false;
    if (std::memcmp(file.data(), kVhtexMagic, sizeof kVhtexMagic) != 0) return false;
    const uint8_t* header = file.data();
    if (core::LoadU32(header + 8) != 1) return false;  // version
    const uint32_t width = core::LoadU32(header + 16);
    const uint32_t height = core::LoadU32(header + 20);
    if (width == 0 || height == 0) return false;
    if (maxEdge > 0 && (width > uint32_t(maxEdge) || height > uint32_t(maxEdge))) return false;
    if (core::LoadU32(header + 24) != 1 || core::LoadU32(header + 28) != 4 || core::LoadU32(header + 32) != 1)
        return false;
    const uint64_t pixelBytes = core::LoadU64(header + 36);
    if (pixelBytes != uint64_t(width) * height * 4) return false;
    if (file.size() - kVhtexHeaderSize != pixelBytes) return false;
    const auto pixels = file.subspan(kVhtexHeaderSize);
    if (verifyCrc && core::Crc32(pixels) != core::LoadU32(header + 44)) return false;
    *out = {.width = width, .height = height, .pixels = pixels};
    return true;
}

bool VhtexCrcSwitchOn(const char* value) {
    if (!value || !*value) return true;
    return std::strchr("1TtYy", value[0]) != nullptr;
}

bool VhtexCrcCheckEnabled() {
    int decision = gCrcDecision.load();
    if (decision == 0) {
        const int fresh = VhtexCrcSwitchOn(std::getenv("VH_VHTEX_VERIFY_CRC")) ? 1 : 2;
        // The first thread to decide wins; later readers see the same answer.
        gCrcDecision.compare_exchange_strong(decision, fresh);
        decision = gCrcDecision.load();
    }
    return decision == 1;
}

void ResetVhtexCrcDecisionForTests() { gCrcDecision.store(0); }

bool IsVhtexPath(const char* path) {
    if (!path) return false;
    const size_t n = std::strlen(path);
    if (n < 6) return false;
    static constexpr char kExt[] = ".vhtex";
    for (size_t i = 0; i < 6; ++i)
        if (std::tolower(static_cast<unsigned char>(path[n - 6 + i])) != kExt[i]) return false;
    return true;
}

// ---------------------------------------------------------------- GL makers

VYR_Texture* CreateImageTexture(GraphicsDevice* device, const DecodedImage& image) {
    if (!device || image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return nullptr;
    VYR_Texture* tex = CreateGlTexture(device, image.width, image.height, VYR_TEXTURE_STATIC);
    if (!tex) return nullptr;
    if (!UploadTexturePixels(tex, image.rgba.data(), image.width * 4)) {
        ReleaseTexture(tex);
        return nullptr;
    }
    return tex;
}

VYR_Texture* CreateMipmappedTexture(GraphicsDevice* device, const uint8_t* rgba, int width, int height) {
    if (!device || !rgba || width <= 0 || height <= 0) return nullptr;
    const int levels = std::bit_width(static_cast<unsigned>(std::max(width, height)));
    VYR_Texture* tex = CreateGlTexture(device, width, height, VYR_TEXTURE_STATIC, levels);
    if (!tex) return nullptr;
    if (!UploadTexturePixels(tex, rgba, width * 4)) {
        ReleaseTexture(tex);
        return nullptr;
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex->texture);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return tex;
}

bool UpdateTexturePixels(GraphicsDevice* device, VYR_Texture* texture, const uint8_t* rgba, int pitch) {
    if (!device || !texture || !rgba) return false;
    if (texture->width <= 0 || texture->height <= 0) return false;
    const int row = texture->width * 4;
    if (pitch < 1) pitch = row;
    if (pitch < row) {
        VYR_LogError("VYR_UpdateTexture: pitch %d is shorter than a row of %d bytes", pitch, row);
        return false;
    }
    return UploadTexturePixels(texture, rgba, pitch);
}

// ---------------------------------------------------------------- PNG

bool WritePngFile(const char* path, const uint8_t* rgba, int width, int height, int pitch) {
    if (!path || !rgba || width <= 0 || height <= 0) return false;
    if (pitch < 1) pitch = width * 4;
    if (pitch < width * 4) return false;
    return stbi_write_png(path, width, height, 4, rgba, pitch) != 0;
}

bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* out) {
    if (!rgba || !out || width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4) return false;
    out->clear();
    struct Sink {
        std::vector<uint8_t>* bytes;
        bool failed = false;
    } sink{out};
    auto append = [](void* context, void* data, int size) {
        auto* s = static_cast<Sink*>(context);
        if (s->failed || size <= 0) return;
        try {
            const auto* p = static_cast<const uint8_t*>(data);
            s->bytes->insert(s->bytes->end(), p, p + size);
        } catch (const std::bad_alloc&) {
            s->failed = true;
        }
    };
    if (stbi_write_png_to_func(append, &sink, width, height, 4, rgba, width * 4) == 0 || sink.failed) {
        out->clear();
        return false;
    }
    return true;
}

}  // namespace vh::platform
