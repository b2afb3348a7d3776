// PNG decoding: every colour type, bit depth, transparency key and the
// interlaced layout decode to the same RGBA bytes as the stb decoder the
// engine used before; damaged and cut files are refused.

#include "platform/png_decode.h"

#include <png.h>
#include <stb_image.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/texture_files.h"

namespace vh::platform::test {
namespace {

struct Variant {
    std::string name;
    int colourType;
    int depth;
    bool key = false;  // a tRNS chunk: per-entry alpha or a colour key
    bool interlaced = false;
};

// Samples per pixel as stored.
int Channels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

std::vector<uint8_t> PngDecodeWritePng(const Variant& v, int w, int h, std::vector<std::vector<uint8_t>>& rows,
                                       std::vector<png_color>& palette, std::vector<uint8_t>& alphas);

// A w x h image of the variant with samples from a fixed generator, packed
// as the format stores them (big-endian 16-bit, sub-byte samples MSB first).
std::vector<uint8_t> EncodeVariant(const Variant& v, int w, int h) {
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    const int channels = Channels(v.colourType);
    const int maxSample = (1 << v.depth) - 1;
    const size_t rowBytes = (static_cast<size_t>(w) * channels * v.depth + 7) / 8;
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(rowBytes, 0));
    for (int y = 0; y < h; ++y) {
        size_t bit = 0;
        for (int s = 0; s < w * channels; ++s) {
            // Every third pixel of a keyed image takes the key's value.
            const bool keyed = v.key && v.colourType != PNG_COLOR_TYPE_PALETTE && (s / channels) % 3 == 0;
            const uint32_t value = keyed ? static_cast<uint32_t>(maxSample / 2) : (next() >> 8) % (maxSample + 1);
            if (v.depth == 16) {
                rows[y][bit / 8] = uint8_t(value >> 8);
                rows[y][bit / 8 + 1] = uint8_t(value);
            } else if (v.depth == 8) {
                rows[y][bit / 8] = uint8_t(value);
            } else {
                rows[y][bit / 8] |= uint8_t(value << (8 - v.depth - bit % 8));
            }
            bit += v.depth;
        }
    }

    std::vector<png_color> palette;
    std::vector<uint8_t> alphas;
    if (v.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i <= maxSample; ++i) {
            palette.push_back(png_color{uint8_t(next() >> 24), uint8_t(next() >> 24), uint8_t(next() >> 24)});
            alphas.push_back(uint8_t(next() >> 24));
        }
    }
    return PngDecodeWritePng(v, w, h, rows, palette, alphas);
}

// libpng's writer around the packed rows; kept apart from the sample
// generator so no local changes between its setjmp and a longjmp.
std::vector<uint8_t> PngDecodeWritePng(const Variant& v, int w, int h, std::vector<std::vector<uint8_t>>& rows,
                                       std::vector<png_color>& palette, std::vector<uint8_t>& alphas) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "writing " << v.name;
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, w, h, v.depth, v.colourType, v.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (v.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (v.key) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    } else if (v.key) {
        png_color_16 colour{};
        colour.gray = colour.red = colour.green = colour.blue = static_cast<png_uint_16>(((1 << v.depth) - 1) / 2);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> DecodeWithStb(const std::vector<uint8_t>& file, int* w, int* h) {
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), w, h, &channels, 4);
    if (!pixels) return {};
    std::vector<uint8_t> out(pixels, pixels + static_cast<size_t>(*w) * *h * 4);
    stbi_image_free(pixels);
    return out;
}

TEST(PngDecode, EveryLayoutMatchesTheFormerDecoderByteForByte) {
    const Variant variants[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
        {"grey 4 keyed", PNG_COLOR_TYPE_GRAY, 4, true},
        {"grey 8 keyed", PNG_COLOR_TYPE_GRAY, 8, true},
        {"grey 16 keyed", PNG_COLOR_TYPE_GRAY, 16, true},
        {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"rgb 8", PNG_COLOR_TYPE_RGB, 8},
        {"rgb 16", PNG_COLOR_TYPE_RGB, 16},
        {"rgb 8 keyed", PNG_COLOR_TYPE_RGB, 8, true},
        {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
        {"palette 2 with alphas", PNG_COLOR_TYPE_PALETTE, 2, true},
        {"palette 8 with alphas", PNG_COLOR_TYPE_PALETTE, 8, true},
        {"rgba 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
        {"palette 4 interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true},
        {"grey 1 interlaced", PNG_COLOR_TYPE_GRAY, 1, false, true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        // Odd edges: partial bytes at the row ends and short interlace passes.
        const std::vector<uint8_t> file = EncodeVariant(v, 13, 7);
        ASSERT_FALSE(file.empty());
        int w = 0, h = 0;
        const std::vector<uint8_t> expected = DecodeWithStb(file, &w, &h);
        ASSERT_EQ(w, 13);
        ASSERT_EQ(h, 7);
        DecodedImage image;
        ASSERT_TRUE(DecodeImageBytes(file, 0, &image));
        EXPECT_EQ(image.width, 13);
        EXPECT_EQ(image.height, 7);
        EXPECT_EQ(std::vector<uint8_t>(image.rgba.data(), image.rgba.data() + image.rgba.size()), expected);
    }
}

TEST(PngDecode, DamagedEdgeLimitedAndCutFilesAreRefused) {
    const std::vector<uint8_t> file = EncodeVariant({"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8}, 13, 7);
    DecodedImage image;
    EXPECT_TRUE(DecodePngBytes(file, 13, &image));
    EXPECT_FALSE(DecodePngBytes(file, 12, &image)) << "an edge above the caller's limit";

    std::vector<uint8_t> badCrc = file;
    badCrc[29] ^= 0x01;  // the header chunk's CRC
    EXPECT_FALSE(DecodeImageBytes(badCrc, 0, &image));

    // Every cut of the file (the image fuzz harness replays under
    // AddressSanitizer what reads past an end would show).
    for (size_t n = 0; n < file.size(); ++n) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(DecodeImageBytes(cut, 0, &image)) << n << " bytes";
    }
}

}  // namespace
}  // namespace vh::platform::test
