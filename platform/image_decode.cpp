// Image decoding: the format named by the file's first bytes, its picture
// size read from its header, then the limits every format shares (edge,
// memory budget, the bytes an uncompressed or run-length layout needs), and
// only then the decoder. Sections: format and size from the header; layout
// checks; refusal log; the decode.
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include <stb/stb_image.h>

#include "core/byte_reader.h"
#include "core/log.h"
#include "platform/image_memory.h"
#include "platform/jpeg_decode.h"
#include "platform/png_decode.h"
#include "platform/stb_formats.h"
#include "platform/texture_files.h"

namespace vh::platform {

namespace {

// ---------------------------------------------------------------- formats

bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

enum class Format { Png, Jpeg, Bmp, Gif, Tga, Pnm, Psd, Hdr, Pic };

// Only the first bytes decide, as in the decoders: a file's name says
// nothing. Anything without a signature is tried as TGA, which has none.
Format FormatOf(std::span<const uint8_t> bytes) {
    if (LooksLikePng(bytes)) return Format::Png;
    if (LooksLikeJpeg(bytes)) return Format::Jpeg;
    if (StartsWith(bytes, "BM")) return Format::Bmp;
    if (StartsWith(bytes, "GIF8")) return Format::Gif;
    // Netpbm: "P" and a digit of its seven kinds.
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return Format::Pnm;
    if (StartsWith(bytes, "8BPS")) return Format::Psd;
    if (StartsWith(bytes, "#?")) return Format::Hdr;
    if (StartsWith(bytes, "\x53\x80\xF6\x34")) return Format::Pic;
    return Format::Tga;
}

const char* FormatName(Format f) {
    switch (f) {
        case Format::Png:
            return "PNG";
        case Format::Jpeg:
            return "JPEG";
        case Format::Bmp:
            return "BMP";
        case Format::Gif:
            return "GIF";
        case Format::Tga:
            return "TGA";
        case Format::Pnm:
            return "PNM";
        case Format::Psd:
            return "PSD";
        case Format::Hdr:
            return "HDR";
        case Format::Pic:
            return "PIC";
    }
    return "?";
}

bool FormatRead(Format f) { return f != Format::Pnm && f != Format::Psd && f != Format::Hdr && f != Format::Pic; }

uint32_t LoadU32BE(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint16_t LoadU16BE(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

struct Size {
    uint64_t width = 0;
    uint64_t height = 0;
};

// The picture size a PNG header declares: the IHDR chunk comes first.
bool PngSize(std::span<const uint8_t> bytes, Size* out) {
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    *out = {LoadU32BE(bytes.data() + 16), LoadU32BE(bytes.data() + 20)};
    return true;
}

// The first start-of-frame segment's size; segments before it are skipped
// by their lengths. Markers without a length (restart, start and end of
// image, fill bytes) carry no size. A file this walk cannot follow (the
// library skips stray bytes between segments) is left to the library, which
// applies the same limits after reading the header.
bool JpegSize(std::span<const uint8_t> bytes, Size* out) {
    size_t pos = 2;
    while (pos + 4 <= bytes.size()) {
        if (bytes[pos] != 0xFF) return false;
        const uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const size_t length = LoadU16BE(bytes.data() + pos + 2);
        if (length < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 9 > bytes.size() || length < 7) return false;
            *out = {LoadU16BE(bytes.data() + pos + 7), LoadU16BE(bytes.data() + pos + 5)};
            return true;
        }
        pos += 2 + length;
    }
    return false;
}

int StbFormat(Format f) { return f == Format::Bmp ? VH_STB_BMP : f == Format::Gif ? VH_STB_GIF : VH_STB_TGA; }

// BMP, GIF and TGA through that format's own header reader in the decoder,
// which allocates nothing beyond a small parser state. Only that reader sees
// the file: the decoder's own guess from the bytes would hand a file that
// names no format to readers of formats the engine does not read.
bool StbSize(std::span<const uint8_t> bytes, Format format, Size* out) {
    int w = 0, h = 0;
    if (!vh_stb_info(bytes.data(), static_cast<int>(bytes.size()), StbFormat(format), &w, &h)) return false;
    if (w <= 0 || h <= 0) return false;
    *out = {static_cast<uint64_t>(w), static_cast<uint64_t>(h)};
    return true;
}

// ---------------------------------------------------------------- layouts

// Uncompressed rows (compression 0, or 3 with its colour masks) are the only
// kind read: the run-length and embedded kinds are refused, whatever the
// decoder would make of a compression field read as a signed number.
bool BmpFits(std::span<const uint8_t> bytes, const Size& size) {
    const uint64_t fileSize = bytes.size();
    // The decoder reads past the end of a cut header as zeros.
    if (fileSize < 26) return false;
    const uint32_t dataOffset = core::LoadU32(bytes.data() + 10);
    const bool coreHeader = core::LoadU32(bytes.data() + 14) == 12;  // no compression field
    if (!coreHeader && fileSize < 34) return false;
    const uint64_t bitsPerPixel = core::LoadU16(bytes.data() + (coreHeader ? 24 : 28));
    const uint32_t compression = coreHeader ? 0 : core::LoadU32(bytes.data() + 30);
    if (compression != 0 && compression != 3) return false;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
        bitsPerPixel != 32)
        return false;
    const uint64_t stride = (size.width * bitsPerPixel + 31) / 32 * 4;
    return dataOffset <= fileSize && stride * size.height <= fileSize - dataOffset;
}

// The first picture's blocks must all lie inside the file: the decoder reads
// a cut file on as zeros. The canvas is allocated whole before a pixel is
// read; LZW codes take at least 3 bits and the i-th code of a table stands
// for at most i + 1 pixels (never more than 4096), which bounds what the
// file can fill. A canvas up to 2048 x 2048 passes whatever its data: a
// small first frame on a larger background is legal.
bool GifFits(std::span<const uint8_t> bytes, const Size& size) {
    const uint64_t fileSize = bytes.size();
    const uint64_t codes = fileSize * 8 / 3;
    const uint64_t fillable = codes < 4096 ? codes * (codes + 3) / 2 : codes * 4096;
    if (size.width * size.height > std::max<uint64_t>(fillable, uint64_t{2048} * 2048)) return false;
    if (fileSize < 13) return false;
    uint64_t pos = 13;
    if (bytes[10] & 0x80) pos += 3ull << ((bytes[10] & 7) + 1);
    // Sub-blocks: a length byte and that many bytes, until a length of 0.
    auto skipBlocks = [&]() {
        while (pos < fileSize) {
            const uint8_t length = bytes[pos];
            pos += 1 + uint64_t{length};
            if (length == 0) return pos <= fileSize;
        }
        return false;
    };
    while (pos < fileSize) {
        const uint8_t tag = bytes[pos];
        if (tag == '!') {
            pos += 2;
            if (!skipBlocks()) return false;
        } else if (tag == ',') {
            if (pos + 10 > fileSize) return false;
            const uint8_t flags = bytes[pos + 9];
            pos += 10;
            if (flags & 0x80) pos += 3ull << ((flags & 7) + 1);
            pos += 1;  // LZW code size
            return skipBlocks();
        } else {
            return true;  // the trailer or a stray byte: the decoder refuses those itself
        }
    }
    return false;
}

// Uncompressed TGA needs every pixel's bytes; run-length TGA is walked packet
// by packet, as the decoder reads it, across row ends.
bool TgaFits(std::span<const uint8_t> bytes, const Size& size) {
    const uint64_t fileSize = bytes.size();
    if (fileSize < 18) return false;  // cut inside its header, read on as zeros by the decoder
    const uint8_t type = bytes[2];
    const bool runLength = type == 9 || type == 10 || type == 11;
    if (!runLength && type != 1 && type != 2 && type != 3) return true;  // the decoder refuses other kinds
    uint64_t offset = 18 + uint64_t{bytes[0]};
    if (bytes[1] != 0) offset += uint64_t{core::LoadU16(bytes.data() + 5)} * ((uint64_t{bytes[7]} + 7) / 8);
    const uint64_t bytesPerPixel = std::max<uint64_t>(1, (uint64_t{bytes[16]} + 7) / 8);
    if (offset > fileSize) return false;
    const uint64_t pixels = size.width * size.height;
    if (!runLength) return pixels * bytesPerPixel <= fileSize - offset;
    uint64_t pos = offset;
    for (uint64_t done = 0; done < pixels;) {
        if (pos >= fileSize) return false;
        const uint8_t packet = bytes[pos++];
        const uint64_t count = (packet & 0x7F) + 1u;
        pos += (packet & 0x80) ? bytesPerPixel : count * bytesPerPixel;
        if (pos > fileSize) return false;
        done += count;
    }
    return true;
}

// ---------------------------------------------------------------- refusal log

// A texture the game asks for every frame would repeat the line every frame:
// each name is logged once per reason.
void LogRefusalOnce(std::string_view name, const std::string& reason) {
    static std::mutex mutex;
    static std::unordered_set<std::string> logged;
    std::string key = std::string(name) + '\n' + reason;
    {
        std::lock_guard lock(mutex);
        if (logged.size() >= 4096) logged.clear();
        if (!logged.insert(std::move(key)).second) return;
    }
    const std::string shown = name.empty() ? std::string("image data") : std::string(name);
    VYR_LogError("[image] %s refused: %s", shown.c_str(), reason.c_str());
}

}  // namespace

// ---------------------------------------------------------------- the decode

bool DecodeImageBytes(std::span<const uint8_t> bytes, int maxEdge, DecodedImage* out, std::string_view name) {
    if (!out || bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    const Format format = FormatOf(bytes);
    if (!FormatRead(format)) {
        LogRefusalOnce(name, std::string(FormatName(format)) + " files are not read (PNG, JPEG, BMP, GIF and TGA are)");
        return false;
    }
    Size size;
    const bool known = format == Format::Png    ? PngSize(bytes, &size)
                       : format == Format::Jpeg ? JpegSize(bytes, &size)
                                                : StbSize(bytes, format, &size);
    if (!known && format != Format::Jpeg) return false;
    if (!known) size = {1, 1};
    if (size.width == 0 || size.height == 0) return false;
    // Also the decoders' own limit; it keeps every product below exact.
    constexpr uint64_t kDecoderEdge = uint64_t{1} << 24;
    if (size.width > kDecoderEdge || size.height > kDecoderEdge) return false;
    if (maxEdge > 0 && (size.width > uint64_t(maxEdge) || size.height > uint64_t(maxEdge))) return false;
    const uint64_t budget = ImageMemoryBudget();
    if (size.width * size.height * 4 > budget) {
        LogRefusalOnce(name, std::string(FormatName(format)) + " of " + std::to_string(size.width) + " x " +
                                 std::to_string(size.height) + " needs more than the image memory budget of " +
                                 std::to_string(budget >> 20) + " MB (setting imageMemoryBudgetMB)");
        return false;
    }
    const bool fits = format == Format::Bmp   ? BmpFits(bytes, size)
                      : format == Format::Gif ? GifFits(bytes, size)
                      : format == Format::Tga ? TgaFits(bytes, size)
                                              : true;  // PNG and JPEG: their decoders check their data
    if (!fits) return false;

    ImageDecodeScope scope(budget);
    if (format == Format::Png) return DecodePngBytes(bytes, maxEdge, out);
    if (format == Format::Jpeg) return DecodeJpegBytes(bytes, maxEdge, out);
    int w = 0, h = 0;
    stbi_uc* pixels = vh_stb_load_rgba(bytes.data(), static_cast<int>(bytes.size()), StbFormat(format), &w, &h);
    if (!pixels) return false;
    // The header read and the decode are the same parser; a disagreement
    // would mean the block is not the size checked above.
    if (static_cast<uint64_t>(w) != size.width || static_cast<uint64_t>(h) != size.height) {
        stbi_image_free(pixels);
        return false;
    }
    out->width = w;
    out->height = h;
    out->rgba = PixelBuffer::Adopt(pixels, static_cast<size_t>(w) * h * 4, stbi_image_free);
    return true;
}

bool DecodeImageFile(const char* path, int maxEdge, DecodedImage* out) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) return false;
    return DecodeImageBytes(bytes, maxEdge, out, path);
}

}  // namespace vh::platform
