// Each image format the engine reads decodes from a small valid file; every
// hostile header is refused before a decoder allocates, cut files fail, and
// no decode holds more than the memory budget at once (measured by what the
// decoders ask the image allocator for).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "image_fixture.h"
#include "platform/image_memory.h"
#include "platform/texture_files.h"

namespace vh::platform::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Px = std::array<uint8_t, 4>;

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Reads two digits per byte, so "5035" gives 0x50, 0x35; an odd last digit is dropped.
Bytes Hex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Overwrites n bytes that must already exist, lowest byte first: 16384 (0x4000) in two bytes
// becomes 00 40.
void PutLe(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The same with the highest byte first, so 16384 becomes 40 00.
void PutBe(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// A 54-byte BMP header (40-byte info header), no pixel bytes.
Bytes BmpHeader(uint32_t w, uint32_t h, uint16_t bits, uint32_t compression) {
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    // The pixel offset equals the size of the whole header, so pixel data would start exactly
    // where these bytes end.
    PutLe(b, 10, 54, 4);
    PutLe(b, 14, 40, 4);
    PutLe(b, 18, w, 4);
    PutLe(b, 22, h, 4);
    PutLe(b, 26, 1, 2);
    PutLe(b, 28, bits, 2);
    PutLe(b, 30, compression, 4);
    return b;
}

Bytes PsdHeader(uint32_t w, uint32_t h) {
    Bytes b(40, 0);
    std::memcpy(b.data(), "8BPS", 4);
    PutBe(b, 4, 1, 2);
    PutBe(b, 12, 4, 2);  // channels
    PutBe(b, 14, h, 4);
    PutBe(b, 18, w, 4);
    PutBe(b, 22, 8, 2);  // depth
    PutBe(b, 24, 3, 2);  // RGB
    return b;
}

Bytes PicHeader(uint16_t w, uint16_t h) {
    Bytes b(109, 0);
    std::memcpy(b.data(), "\x53\x80\xF6\x34", 4);
    std::memcpy(b.data() + 88, "PICT", 4);
    PutBe(b, 92, w, 2);
    PutBe(b, 94, h, 2);
    // The four bytes are: no further packet follows, 8 bits per channel, type 0 for uncompressed,
    // and a mask with the four channel bits set.
    b[104] = 0, b[105] = 8, b[106] = 0, b[107] = 0xF0;  // one uncompressed RGBA packet
    return b;
}

// Type 2 is uncompressed true colour and type 10 its run-length form; both are used below with the
// same header layout.
Bytes TgaHeader(uint8_t type, uint16_t w, uint16_t h, uint8_t bits) {
    Bytes b(18, 0);
    b[2] = type;
    PutLe(b, 12, w, 2);
    PutLe(b, 14, h, 2);
    b[16] = bits;
    b[17] = 0x20;  // rows from the top
    return b;
}

// A one-pixel GIF (white, from a two-colour table) on a canvas of w x h.
Bytes Gif(uint16_t w, uint16_t h) {
    // The picture's two data bytes, 0x44 and 1, hold three 3-bit codes read from the low bit up: 4
    // (clear), 0 (the white entry) and 5 (end). The picture stays 1 x 1 whatever canvas is written
    // over bytes 6 to 9.
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0,  0,
               0,   ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1,    0,    ';'};
    PutLe(b, 6, w, 2);
    PutLe(b, 8, h, 2);
    return b;
}

// Works on its own copy, so the whole file stays usable for other cases. A size above the current
// one would pad with zeros instead of cutting.
Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

struct Files {
    Bytes png, jpeg, bmp, tga, tgaRle, gif, bigPng;
    Bytes pixels;  // 6 x 5, what the lossless files hold
};

Files MakeFiles(const TempDir& dir) {
    Files f;
    // The factors keep each channel within a byte (at most 5 * 40 and 4 * 50), and every pixel is
    // opaque and differs from the others, so a swapped row or column shows up.
    f.pixels = MakePixels(6, 5, [](int x, int y) { return Px{uint8_t(x * 40), uint8_t(y * 50), 90, 255}; });
    EXPECT_TRUE(WritePng(dir.File("a.png"), 6, 5, f.pixels));
    EXPECT_TRUE(WriteJpeg(dir.File("a.jpg"), 6, 5, f.pixels));
    EXPECT_TRUE(stbi_write_bmp(dir.File("a.bmp").c_str(), 6, 5, 4, f.pixels.data()));
    // This stb switch is a global read at write time, so it has to be set before each TGA is
    // written. It ends at 1, which is stb's own default.
    stbi_write_tga_with_rle = 0;
    EXPECT_TRUE(stbi_write_tga(dir.File("a.tga").c_str(), 6, 5, 4, f.pixels.data()));
    stbi_write_tga_with_rle = 1;
    EXPECT_TRUE(stbi_write_tga(dir.File("r.tga").c_str(), 6, 5, 4, f.pixels.data()));
    const Bytes big = MakePixels(200, 200, [](int x, int y) {
        return Px{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255};
    });
    EXPECT_TRUE(WritePng(dir.File("big.png"), 200, 200, big));
    f.png = ReadBytes(dir.File("a.png"));
    f.jpeg = ReadBytes(dir.File("a.jpg"));
    f.bmp = ReadBytes(dir.File("a.bmp"));
    f.tga = ReadBytes(dir.File("a.tga"));
    f.tgaRle = ReadBytes(dir.File("r.tga"));
    f.gif = Gif(1, 1);
    f.bigPng = ReadBytes(dir.File("big.png"));
    return f;
}

struct Case {
    std::string_view name;
    Bytes bytes;
    bool ok;
    // Refused from the header: no decoder asks for more than a parser's state.
    bool refusedBeforeDecoding = false;
};

// Decodes one case and checks both its result and its memory use. The statistics are taken and
// dropped first, so that the ones read after the decode describe this case alone.
void Check(const Case& c, const Files& f) {
    SCOPED_TRACE(c.name);
    (void)TakeImageMemoryStats();
    DecodedImage img;
    EXPECT_EQ(DecodeImageBytes(c.bytes, 16384, &img, c.name), c.ok);
    const ImageMemoryStats stats = TakeImageMemoryStats();
    // Holds for good and bad input alike: a decode may fail, but it may not go over the budget on
    // the way.
    EXPECT_LE(stats.peakHeld, ImageMemoryBudget());
    if (c.refusedBeforeDecoding) {
        // Nothing may be held at all, while a request is tolerated below 65536 bytes. A buffer
        // sized from a declared 16384 x 16384 would be 2^30 bytes and fail here.
        EXPECT_EQ(stats.peakHeld, 0u);
        EXPECT_LT(stats.largestRequest, 64u * 1024);
    }
    if (c.ok) {
        // Stops this case on a wrong size, before the pixels are compared.
        ASSERT_EQ(img.rgba.size(), static_cast<size_t>(img.width) * img.height * 4);
        // Only the 6 x 5 pictures have known pixels. JPEG is lossy and is recognised by its case
        // name, so a lossless case with "JPEG" in its name would silently skip the comparison.
        if (img.width == 6 && img.height == 5 && c.name.find("JPEG") == std::string_view::npos) {
            EXPECT_TRUE(img.rgba == f.pixels);
        }
    }
}

TEST(ImageFormats, EachReadFormatDecodesAndEveryHostileHeaderIsRefusedWithinTheBudget) {
    TempDir dir;
    const Files f = MakeFiles(dir);
    // As a signed 32-bit number 0x80000000 is the lowest negative value, which a test for "greater
    // than the last known method" would let through.
    Bytes negativeCompression = BmpHeader(16384, 16384, 32, 0x80000000u);
    Bytes hdr = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16384 +X 16384\n");
    Bytes hugeTgaRle = TgaHeader(10, 16384, 16384, 32);
    // 0xFF is a run packet: the top bit marks the run and the low seven bits give 127 + 1 = 128
    // pixels of the one colour that follows.
    hugeTgaRle.insert(hugeTgaRle.end(), {0xFF, 1, 2, 3, 4});
    // Dropping the last third removes the end marker along with the data before it.
    Bytes jpegWithoutEnd = Cut(f.jpeg, f.jpeg.size() * 2 / 3);

    // The cut PNG and JPEG leave the last field false because their headers are sound and a
    // decoder may already hold memory when the data runs out. Cut sizes follow the layouts: 24
    // bytes are a row of six 4-byte pixels, 40 bytes are the 18-byte TGA header plus 22 bytes of
    // packets, and 31 bytes end a GIF right after the length of its data block.
    const Case cases[] = {
        {"PNG", f.png, true},
        {"JPEG", f.jpeg, true},
        {"BMP", f.bmp, true},
        {"TGA", f.tga, true},
        {"run-length TGA", f.tgaRle, true},
        {"GIF", f.gif, true},
        // Formats that are not read, whatever their header says.
        {"19-byte 16-bit PNM declaring 4096 x 4096", Hex("5035203430393620343039362036353533350a"), false, true},
        {"10-byte PNM", Hex("5035322031203235360a"), false, true},
        {"11-byte PNM with no pixels", Text("P6 4 4 255\n"), false, true},
        {"PSD declaring 16384 x 16384", PsdHeader(16384, 16384), false, true},
        {"HDR declaring 16384 x 16384", hdr, false, true},
        {"PIC declaring 16384 x 16384", PicHeader(16384, 16384), false, true},
        // No signature of a read format: only the TGA reader may see it.
        {"JPEG markers behind fill bytes", Hex("ffffffffffffd8ffffc4550000ff0d0a211a01"), false, true},
        // Headers of read formats.
        {"BMP whose compression is negative as a signed number", negativeCompression, false, true},
        {"BMP declaring 16384 x 16384 uncompressed", BmpHeader(16384, 16384, 32, 0), false, true},
        {"BMP with run-length compression", BmpHeader(4, 4, 8, 1), false, true},
        {"TGA declaring 16384 x 16384 in its header alone", TgaHeader(2, 16384, 16384, 32), false, true},
        {"run-length TGA whose one packet covers 128 of 2^28 pixels", hugeTgaRle, false, true},
        {"GIF declaring 16384 x 16384", Gif(16384, 16384), false, true},
        // Cut files fail rather than decode pixels from nowhere.
        {"PNG cut in its data", Cut(f.png, f.png.size() - 20), false},
        {"JPEG cut in its scan", jpegWithoutEnd, false},
        {"BMP missing its last row", Cut(f.bmp, f.bmp.size() - 24), false, true},
        {"TGA missing its last pixel", Cut(f.tga, f.tga.size() - 4), false, true},
        {"run-length TGA cut in its packets", Cut(f.tgaRle, 40), false, true},
        {"GIF cut in its picture blocks", Cut(f.gif, 31), false, true},
    };
    for (const Case& c : cases) Check(c, f);
}

TEST(ImageFormats, TheBudgetRefusesLargePicturesAndBoundsWhatADecoderHolds) {
    TempDir dir;
    const Files f = MakeFiles(dir);
    // The limit is 102400 bytes. At 9 bytes a pixel the 150 x 150 GIF needs 202500 although its
    // pixels take only 90000, while the 100 x 100 one needs 90000 and fits.
    SetImageMemoryBudget(100 * 1024);
    const Case cases[] = {
        {"200 x 200 PNG needs 160000 bytes of pixels", f.bigPng, false, true},
        {"small PNG still decodes", f.png, true},
        // Its pixels fit, but the decoder keeps a canvas, a background and a
        // history beside them (9 bytes a pixel): refused as out of memory.
        {"GIF of 150 x 150 whose decoder needs more at once", Gif(150, 150), false},
        {"GIF of 100 x 100", Gif(100, 100), true},
    };
    for (const Case& c : cases) Check(c, f);
    // Zero brings back the default. The budget outlives this test, so it must be reset; a failed
    // ASSERT inside Check leaves only Check and still reaches this line.
    SetImageMemoryBudget(0);
    EXPECT_EQ(ImageMemoryBudget(), kDefaultImageMemoryBudget);
    DecodedImage img;
    // The picture refused above now decodes, so the budget alone was the reason.
    EXPECT_TRUE(DecodeImageBytes(f.bigPng, 16384, &img));
}

TEST(ImageFormats, ARefusedFormatIsLoggedOnceWithItsName) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    // Both streams share one file, so the line is found whichever of them it goes to.
    SetLogConsoleStreams(log, log);
    // Small enough that size cannot be the reason for the refusal.
    const Bytes psd = PsdHeader(8, 8);
    DecodedImage img;
    const bool first = DecodeImageBytes(psd, 16384, &img, "art/once.psd");
    const bool second = DecodeImageBytes(psd, 16384, &img, "art/once.psd");
    // The log must let go of the stream before it is closed below. All clean-up comes before the
    // checks, since a failed ASSERT would return past it.
    SetLogConsoleStreams(nullptr, nullptr);
    std::rewind(log);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), log));
    std::fclose(log);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    const std::string line = "[image] art/once.psd refused: PSD files are not read";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    // Searching on from one character past the first match proves that the second decode added no
    // further line.
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
}

}  // namespace
}  // namespace vh::platform::test
