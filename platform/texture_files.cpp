// Textures from files (image decoding is in image_decode.cpp). Sections:
// file reading; colour keys; the ".vhtex" rules; GL makers and updates; PNG
// encoding. The flat interface's loaders sit above the caches
// (resource_calls.cpp).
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
#include <stb/stb_image_write.h>

#include "core/byte_reader.h"
#include "core/crc32.h"
#include "core/file_io.h"
#include "core/file_read_hook.h"
#include "core/log.h"
#include "platform/graphics_device.h"

namespace vh::platform {

// ---------------------------------------------------------------- files

bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
    if (!path || !out) return false;
    // The hook is asked first, so it can supply a file in place of the one on disk. An empty file
    // on disk counts as a failure, and the output is then left empty.
    if (VYR_ReadFileViaHook(path, out)) return true;
    std::optional<std::vector<uint8_t>> bytes = core::ReadFileBytes(path, {.regularFileOnly = true});
    if (!bytes || bytes->empty()) {
        out->clear();
        return false;
    }
    *out = std::move(*bytes);
    return true;
}

// ---------------------------------------------------------------- colour keys

void ApplyColorKey(DecodedImage& image, const VYR_Color& key, int tolerance) {
    auto keyByte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const int kr = keyByte(key.r), kg = keyByte(key.g), kb = keyByte(key.b);
    // Stored sprite and tile-map files were made with a tolerance that counts
    // its low 8 bits only, so 256 keys exactly like 0.
    const int tol = tolerance & 0xFF;
    // Only alpha changes. Each channel must match on its own: with key red 200 and tolerance 5,
    // red 195 to 205 passes, but the pixel is cleared only if green and blue pass too. The i + 3
    // bound skips an incomplete pixel at the end.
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
    // Multiplied in 64 bits: 65536 x 65536 x 4 would wrap to 0 in 32 bits, and a tiny file could
    // then claim a huge picture.
    if (pixelBytes != uint64_t(width) * height * 4) return false;
    // The pixels must fill the rest of the file exactly, so a cut-off file and one with extra
    // bytes are both refused. The subtraction cannot wrap, as the size was checked against the
    // header at the top.
    if (file.size() - kVhtexHeaderSize != pixelBytes) return false;
    const auto pixels = file.subspan(kVhtexHeaderSize);
    // The checksum covers the pixels only, not the header, and comes last because it has to read
    // every pixel byte.
    if (verifyCrc && core::Crc32(pixels) != core::LoadU32(header + 44)) return false;
    *out = {.width = width, .height = height, .pixels = pixels};
    return true;
}

bool VhtexCrcSwitchOn(const char* value) {
    // An unset or empty value leaves the check on; otherwise only the first character counts, so
    // "yes" and "1" turn it on and "0" turns it off.
    if (!value || !*value) return true;
    return std::strchr("1TtYy", value[0]) != nullptr;
}

// Once a decision is stored the environment is no longer read, so changing the variable later has
// no effect until the decision is reset.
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
    // Compares the last six characters without regard to case, so "hero.VHTEX" matches. The cast
    // is needed because tolower is undefined for negative char values.
    for (size_t i = 0; i < 6; ++i)
        if (std::tolower(static_cast<unsigned char>(path[n - 6 + i])) != kExt[i]) return false;
    return true;
}

// ---------------------------------------------------------------- GL makers

VYR_Texture* CreateImageTexture(GraphicsDevice* device, const DecodedImage& image) {
    // The upload is given no buffer length, so the byte count must match the declared size here,
    // or GL could read past the end. A 2x3 picture needs exactly 24 bytes.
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
    // The bit width of the longer edge counts the full chain down to 1x1: 256 gives 9 levels (256,
    // 128 and so on to 1), and 300 also gives 9.
    const int levels = std::bit_width(static_cast<unsigned>(std::max(width, height)));
    VYR_Texture* tex = CreateGlTexture(device, width, height, VYR_TEXTURE_STATIC, levels);
    if (!tex) return nullptr;
    if (!UploadTexturePixels(tex, rgba, width * 4)) {
        ReleaseTexture(tex);
        return nullptr;
    }
    // The upload wrote level 0 and restored the earlier binding, so the texture is bound again to
    // build the smaller levels from it.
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
        // The encoder is C code that calls back here, so an exception must not travel through it;
        // running out of memory sets a flag instead, and later chunks are skipped.
        try {
            const auto* p = static_cast<const uint8_t*>(data);
            s->bytes->insert(s->bytes->end(), p, p + size);
        } catch (const std::bad_alloc&) {
            s->failed = true;
        }
    };
    // The encoder does not learn of a failed append and can still report success, so the flag is
    // checked too. Either failure empties the output, leaving no partial PNG.
    if (stbi_write_png_to_func(append, &sink, width, height, 4, rgba, width * 4) == 0 || sink.failed) {
        out->clear();
        return false;
    }
    return true;
}

}  // namespace vh::platform
