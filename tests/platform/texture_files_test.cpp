/*
 * Checks the way from image bytes to textures: decoding and its limits, colour keys, the .vhtex
 * container, loading on a device, pixel updates with a pitch, and PNG writing. The tests without a
 * device feed small files, many built byte by byte, to the decoders and compare the result or the
 * refusal. Those on a device load or update a texture and read it back, from the screen or from
 * its texels. Most tests run a table of named cases, with the name in the failure trace. The CRC
 * decision is held for the whole process, so tests that depend on it reset it first.
 */
#include "platform/texture_files.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "core/crc32.h"
#include "image_fixture.h"
#include "platform/resource_cache.h"
#include "tests/support/gl_fixture.h"

namespace vh::platform::test {
namespace {

using Px = std::array<uint8_t, 4>;

// 4x3: red, green, blue, white columns; the bottom row half transparent.
std::vector<uint8_t> Quadrants() {
    // The columns differ in colour and the last row in alpha, so mirrored, swapped or flattened
    // pixels show up. Pixel (0, 2), for example, is {255, 0, 0, 128}.
    return MakePixels(4, 3, [](int x, int y) {
        static constexpr Px kCols[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        Px p = kCols[x];
        if (y == 2) p[3] = 128;
        return p;
    });
}

TEST(ImageDecode, PngAndJpegFromDiskAndThroughTheHook) {
    TempDir dir;
    const auto px = Quadrants();
    const auto flat = MakePixels(8, 8, [](int, int) { return Px{200, 100, 50, 255}; });
    ASSERT_TRUE(WritePng(dir.File("q.png"), 4, 3, px));
    ASSERT_TRUE(WriteJpeg(dir.File("f.jpg"), 8, 8, flat));
    // The hook stays in place for the whole loop. The disk cases therefore also show that a path
    // it does not hold is still read from disk.
    MemoryHook hook;
    hook.files["packed/q.png"] = ReadBytes(dir.File("q.png"));

    struct Case {
        std::string_view name;
        std::string path;
        int w, h;
        const std::vector<uint8_t>* expected;
        int tolerance;
    };
    // PNG is lossless and must match exactly. JPEG is lossy, so each byte may be off by up to 4.
    const Case cases[] = {
        {"png from disk keeps exact pixels and alpha", dir.File("q.png"), 4, 3, &px, 0},
        {"png served by the hook", "packed/q.png", 4, 3, &px, 0},
        {"jpeg from disk decodes to opaque RGBA", dir.File("f.jpg"), 8, 8, &flat, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage img;
        ASSERT_TRUE(DecodeImageFile(c.path.c_str(), 16384, &img));
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        // Fatal on a mismatch, because the loop below indexes both buffers with the same i.
        ASSERT_EQ(img.rgba.size(), c.expected->size());
        for (size_t i = 0; i < img.rgba.size(); ++i)
            ASSERT_LE(std::abs(int(img.rgba[i]) - int((*c.expected)[i])), c.tolerance) << "byte " << i;
    }
}

TEST(ImageDecode, RefusesWhatItCannotOrMustNotDecode) {
    TempDir dir;
    ASSERT_TRUE(WritePng(dir.File("big.png"), 40, 2, MakePixels(40, 2, [](int, int) { return Px{1, 2, 3, 4}; })));
    const auto big = ReadBytes(dir.File("big.png"));
    // A header claiming 100000 x 100000: refused before any pixel memory is asked for.
    auto hostile = big;
    // PNG stores width at bytes 16 to 19 and height at 20 to 23, high byte first: 0x000186A0 is
    // 100000.
    hostile[16] = 0, hostile[17] = 0x01, hostile[18] = 0x86, hostile[19] = 0xA0;
    hostile[20] = 0, hostile[21] = 0x01, hostile[22] = 0x86, hostile[23] = 0xA0;
    const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};

    struct Case {
        std::string_view name;
        std::vector<uint8_t> bytes;
        int maxEdge;
        bool ok;
    };
    // The picture is 40 pixels wide: a limit of 40 still admits it, 39 does not, and 0 means that
    // no limit applies.
    const Case cases[] = {
        {"within the edge limit", big, 40, true}, {"one edge above the limit", big, 39, false},
        {"no limit known", big, 0, true},         {"hostile dimensions in the header", hostile, 16384, false},
        {"not an image", garbage, 16384, false},  {"empty", {}, 16384, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage img;
        EXPECT_EQ(DecodeImageBytes(c.bytes, c.maxEdge, &img), c.ok);
    }
    DecodedImage img;
    EXPECT_FALSE(DecodeImageFile(dir.File("missing.png").c_str(), 0, &img));
}

// An 18-byte TGA header for a w x h picture of the given type and bits.
std::vector<uint8_t> TgaHeader(int type, int w, int h, int bits) {
    // No ID field and no colour map, so the pixels follow directly at byte 18. Sizes are stored
    // low byte first: 12288 is 0x3000 and becomes 0x00, 0x30. The last byte marks the rows as
    // running from top to bottom.
    return {0,
            0,
            static_cast<uint8_t>(type),
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            static_cast<uint8_t>(w),
            static_cast<uint8_t>(w >> 8),
            static_cast<uint8_t>(h),
            static_cast<uint8_t>(h >> 8),
            static_cast<uint8_t>(bits),
            0x20};
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    // The callers pass a size below the current one; a larger one would pad with zeros instead.
    bytes.resize(size);
    return bytes;
}

// 2 x 1, 24 bits, bottom-up, rows padded to 4 bytes.
std::vector<uint8_t> Bmp(int w, int h, size_t pixelBytes) {
    // These 18 bytes, the two sizes, four more bytes and six zero words add up to 18 + 8 + 4 + 24
    // = 54, the pixel offset written at byte 10.
    std::vector<uint8_t> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(w));
    put32(static_cast<uint32_t>(h));
    b.insert(b.end(), {1, 0, 24, 0});
    for (int i = 0; i < 6; ++i) put32(0);
    // pixelBytes is independent of w and h, so a file can hold less than it declares. A row of two
    // pixels takes 6 bytes, padded to 8; a 2 x 2 picture given 8 bytes lacks one row.
    b.resize(54 + pixelBytes, 0x40);
    return b;
}

// A one-pixel GIF (white, from a two-colour table) on a canvas of w x h.
std::vector<uint8_t> Gif(uint16_t w, uint16_t h) {
    // The image block stays 1 x 1 at the origin whatever w and h are; only the canvas at bytes 6
    // to 9, low byte first, changes. The file is 35 bytes long in each case.
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0,  0,
                              0,   ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1,    0,    ';'};
    b[6] = uint8_t(w), b[7] = uint8_t(w >> 8), b[8] = uint8_t(h), b[9] = uint8_t(h >> 8);
    return b;
}

TEST(ImageDecode, HeadersDeclaringMorePixelsThanTheFileHoldsAreRefused) {
    TempDir dir;
    ASSERT_TRUE(WritePng(dir.File("p.png"), 4, 4, MakePixels(4, 4, [](int x, int y) {
                             return Px{uint8_t(x * 40), uint8_t(y * 40), 7, 255};
                         })));
    // The upper two bytes of both sizes are already zero in a 4 x 4 file, so only the lower two
    // are replaced. 0x4000 is 16384, which equals the edge limit passed below and is therefore not
    // refused by that limit.
    auto hugePng = ReadBytes(dir.File("p.png"));
    // 16384 x 16384 RGBA from a file of a few dozen bytes: beyond any deflate ratio.
    hugePng[18] = 0x40, hugePng[19] = 0, hugePng[22] = 0x40, hugePng[23] = 0;

    struct Case {
        std::string_view name;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    // How the sizes work out: a 2 x 2 TGA at 32 bits needs 16 bytes. A run packet holds its length
    // minus one in the low seven bits, so 0xE3 covers all 100 pixels, while 0xFF covers 128 of
    // 1000000. In the short BMP header 0x80, 0x3E is 16000. A GIF may leave its canvas to the
    // background, so 2048 x 2048 (16 MiB decoded) passes with 35 bytes, but 4096 x 4096 (64 MiB)
    // does not.
    const Case cases[] = {
        {"whole uncompressed TGA", Cat(TgaHeader(2, 2, 2, 32), std::vector<uint8_t>(16, 9)), true},
        {"57-byte TGA declaring 12288 x 14848", Cat(TgaHeader(2, 12288, 14848, 32), std::vector<uint8_t>(39, 0)),
         false},
        {"TGA one pixel short", Cat(TgaHeader(2, 2, 2, 32), std::vector<uint8_t>(15, 9)), false},
        {"run-length TGA of one packet", Cat(TgaHeader(10, 100, 1, 24), {0xE3, 1, 2, 3}), true},
        {"run-length TGA too short for its packets", Cat(TgaHeader(10, 1000, 1000, 24), {0xFF, 1, 2, 3}), false},
        {"TGA cut inside its header declaring 9312 x 14848", Cut(TgaHeader(2, 9312, 14848, 32), 17), false},
        {"whole BMP", Bmp(2, 1, 8), true},
        {"BMP cut inside its header", Cut(Bmp(2, 1, 8), 30), false},
        {"whole BMP with the 12-byte header",
         {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3, 0},
         true},
        {"12-byte header declaring 16000 x 16000 in 26 bytes",
         {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 0x80, 0x3E, 0x80, 0x3E, 1, 0, 32, 0},
         false},
        {"BMP missing its last row", Bmp(2, 2, 8), false},
        {"PNG declaring more than its data can inflate to", hugePng, false},
        {"GIF of one pixel", Gif(1, 1), true},
        {"GIF with a 2048 x 2048 background around its pixel", Gif(2048, 2048), true},
        {"GIF declaring 4096 x 4096 in 35 bytes", Gif(4096, 4096), false},
        {"18-byte GIF declaring 16129 x 14592",
         {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x3F, 0x00, 0x39, 0x80, 0, 0, 0, 0xFF, 0xFF, 0, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage img;
        EXPECT_EQ(DecodeImageBytes(c.bytes, 16384, &img), c.ok);
        if (c.ok) {
            // Accepted files must also yield a full RGBA buffer, whatever pixel format they store.
            EXPECT_EQ(img.rgba.size(), static_cast<size_t>(img.width) * img.height * 4);
        }
    }
}

TEST(ImageDecode, JpegScanNamingAnUndefinedHuffmanTableIsRefused) {
    TempDir dir;
    const auto flat = MakePixels(8, 8, [](int, int) { return Px{90, 120, 150, 255}; });
    ASSERT_TRUE(WriteJpeg(dir.File("f.jpg"), 8, 8, flat));
    const auto good = ReadBytes(dir.File("f.jpg"));
    DecodedImage img;
    // The untouched file has to decode first; otherwise the refusal at the end would say nothing
    // about the changed table numbers.
    ASSERT_TRUE(DecodeImageBytes(good, 16384, &img));
    ASSERT_EQ(img.rgba.size(), 8u * 8u * 4u);
    EXPECT_NEAR(img.rgba[0], 90, 4);
    EXPECT_EQ(img.rgba[3], 255);

    // The start-of-scan segment: marker, length, component count, then a
    // (component, tables) pair each; table 3 of either class is never defined.
    auto broken = good;
    // Starts behind the two-byte start-of-image marker and looks for the bytes FF DA. The bound
    // keeps the component count at sos + 4 inside the file, and the assertion after the loop
    // confirms that the marker was found.
    size_t sos = 2;
    while (sos + 4 < broken.size() && !(broken[sos] == 0xFF && broken[sos + 1] == 0xDA)) ++sos;
    ASSERT_LT(sos + 4, broken.size());
    const size_t components = broken[sos + 4];
    // The pairs begin at sos + 5, so the table byte of component i is at sos + 6 + 2 * i. Its high
    // half picks the DC table and its low half the AC table; 0x33 picks number 3 for both.
    for (size_t i = 0; i < components; ++i) broken[sos + 6 + 2 * i] = 0x33;
    EXPECT_FALSE(DecodeImageBytes(broken, 16384, &img));
}

// The peak resident memory of a child process that runs fn, minus that of one
// that does nothing (both start as copies of this process).
long ChildPeakKilobytes(const std::function<void()>& fn) {
    // Forks, runs body in the child and takes the peak from the usage record that wait4 fills for
    // that one child. Returns -1 if the fork or the wait fails.
    auto peak = [](const std::function<void()>& body) -> long {
        const pid_t pid = fork();
        if (pid == 0) {
            body();
            // _exit skips exit handlers and the flushing of buffers copied from the parent, which
            // would otherwise run or print a second time.
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
        return usage.ru_maxrss;
    };
    // The child inherits the pages of this process, so its bare peak depends on what ran before.
    // Subtracting an idle child's peak leaves roughly what fn added.
    return peak(fn) - peak([] {});
}

TEST(ImageDecode, HostileHeaderCostsNoMemory) {
    // Both edges are below the limit of 16384, so the edge rule does not catch this file. Decoded
    // in full it would take 12288 * 14848 * 4 bytes, or 696 MiB.
    const std::vector<uint8_t> file = Cat(TgaHeader(2, 12288, 14848, 32), std::vector<uint8_t>(39, 0));
    ASSERT_EQ(file.size(), 57u);
    const long extraKilobytes = ChildPeakKilobytes([&] {
        DecodedImage img;
        if (DecodeImageBytes(file, 16384, &img)) _exit(3);
    });
    // Linux reports ru_maxrss in kilobytes, so this allows 64 MiB: room for noise between two
    // runs, yet far below the 696 MiB of the declared picture.
    EXPECT_LT(extraKilobytes, 64 * 1024);
}

TEST(ColorKey, ClearsAlphaWithinTheLow8BitsOfTheTolerance) {
    struct Case {
        std::string_view name;
        VYR_Color key;
        int tolerance;
        Px pixel;
        bool cleared;
    };
    // The tolerance is cut to its low byte, so 258 acts as 2 and accepts 253 for 255 and 2 for 0.
    // A difference equal to the tolerance still matches: with 10, 245 passes for 255, but 11 fails
    // for 0. Key channels are clamped and scaled, so 0.5 becomes 127.5 and then 128. The last case
    // has alpha 200 and still matches, as alpha takes no part in the comparison.
    const Case cases[] = {
        {"exact magenta, tolerance 0", {1, 0, 1, 1}, 0, {255, 0, 255, 255}, true},
        {"near magenta, tolerance 0", {1, 0, 1, 1}, 0, {254, 0, 255, 255}, false},
        {"tolerance 256 counts as 0", {1, 0, 1, 1}, 256, {254, 0, 255, 255}, false},
        {"tolerance 258 counts as 2", {1, 0, 1, 1}, 258, {253, 2, 255, 255}, true},
        {"each channel within tolerance", {1, 0, 1, 1}, 10, {245, 10, 250, 255}, true},
        {"one channel outside", {1, 0, 1, 1}, 10, {245, 11, 250, 255}, false},
        {"key above 1 clamps to 255", {1.5f, -1, 1, 1}, 0, {255, 0, 255, 255}, true},
        {"key 0.5 rounds half away to 128", {0.5f, 0.5f, 0.5f, 1}, 0, {128, 128, 128, 255}, true},
        {"colour bytes stay", {0, 0, 0, 1}, 0, {0, 0, 0, 200}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage img{.width = 1, .height = 1, .rgba = {c.pixel.begin(), c.pixel.end()}};
        ApplyColorKey(img, c.key, c.tolerance);
        // Only alpha may change, to 0 on a match; the colour bytes stay even in a cleared pixel.
        EXPECT_EQ(img.rgba[3], c.cleared ? 0 : c.pixel[3]);
        EXPECT_EQ(img.rgba[0], c.pixel[0]);
        EXPECT_EQ(img.rgba[2], c.pixel[2]);
    }
}

TEST(Vhtex, Crc32IsTheStandardOne) {
    // The customary check string for CRC-32. One known result is enough to tell this variant from
    // others with a different polynomial, start value or bit order.
    const std::string_view check = "123456789";
    EXPECT_EQ(core::Crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    EXPECT_EQ(core::Crc32({}), 0u);
}

TEST(Vhtex, HeaderAndSizeRules) {
    const auto px = MakePixels(3, 2, [](int x, int y) { return Px{uint8_t(x * 40), uint8_t(y * 90), 7, 255}; });
    const auto good = MakeVhtex(3, 2, px);
    // Gives a copy with one byte replaced, so a case departs from the valid file in a single place
    // and good itself stays intact.
    auto with = [&](size_t at, uint8_t value) {
        auto f = good;
        f[at] = value;
        return f;
    };
    auto longer = good;
    longer.push_back(0);
    auto shorter = good;
    shorter.pop_back();
    // Zero width with no pixel bytes keeps size and content in agreement, so the zero itself is
    // what has to be refused.
    const auto zeroWidth = [&] {
        auto f = MakeVhtex(0, 2, {});
        return f;
    }();

    struct Case {
        std::string_view name;
        std::vector<uint8_t> file;
        int maxEdge;
        bool verifyCrc;
        bool ok;
    };
    // The header is 52 bytes long and 3 * 2 * 4 = 24 pixel bytes follow. Byte 36 begins the pixel
    // byte count, 24 here, and byte 44 the CRC. Byte 60 is the red of the third pixel, at 52 + 8.
    // Changes at 12 and 48 pass with the check on, so the CRC does not cover those header bytes.
    const Case cases[] = {
        {"well-formed", good, 16384, true, true},
        {"reserved fields are not read", with(12, 9), 16384, true, true},
        {"reserved tail is not read", with(48, 9), 16384, true, true},
        {"magic must end in zero bytes", with(5, 'X'), 16384, true, false},
        {"wrong magic", with(0, 'W'), 16384, true, false},
        {"version 2", with(8, 2), 16384, true, false},
        {"field at 24 must be 1", with(24, 2), 16384, true, false},
        {"3 bytes per pixel", with(28, 3), 16384, true, false},
        {"field at 32 must be 1", with(32, 0), 16384, true, false},
        {"pixel count disagrees with the size", with(36, 25), 16384, true, false},
        {"one byte longer than the pixels", longer, 16384, true, false},
        {"one byte short", shorter, 16384, true, false},
        {"header only", {good.begin(), good.begin() + 52}, 16384, true, false},
        {"shorter than a header", {good.begin(), good.begin() + 51}, 16384, true, false},
        {"zero width", zeroWidth, 16384, true, false},
        {"width above the device limit", good, 2, true, false},
        {"edge limit applies only when known", good, 0, true, true},
        {"wrong CRC refused when checked", with(44, good[44] ^ 1), 16384, true, false},
        {"wrong CRC loads when not checked", with(44, good[44] ^ 1), 16384, false, true},
        {"damaged pixels refused when checked", with(60, good[60] ^ 0x80), 16384, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VhtexImage img;
        ASSERT_EQ(ParseVhtex(c.file, c.maxEdge, c.verifyCrc, &img), c.ok);
        if (c.ok) {
            EXPECT_EQ(img.width, 3u);
            EXPECT_EQ(img.height, 2u);
            EXPECT_EQ(img.pixels.size(), 24u);
        }
    }
}

TEST(Vhtex, CrcSwitchValues) {
    struct Case {
        std::string_view name;
        const char* value;
        bool on;
    };
    // No value and an empty value leave the check on. Otherwise the values that keep it on begin
    // with 1, t or y in either case; a leading blank is not skipped, so " 1" turns it off.
    const Case cases[] = {
        {"unset", nullptr, true},
        {"empty", "", true},
        {"1", "1", true},
        {"T", "True", true},
        {"t", "t", true},
        {"Y", "Yes", true},
        {"y", "y", true},
        {"0", "0", false},
        {"f", "false", false},
        {"n", "no", false},
        {"N", "N", false},
        {"2", "2", false},
        {"leading blank", " 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VhtexCrcSwitchOn(c.value), c.on);
    }
}

TEST(Vhtex, CrcDecisionIsReadOncePerProcess) {
    const char* saved = std::getenv("VH_VHTEX_VERIFY_CRC");
    // Copied before the first setenv, which may invalidate the text getenv returned. Afterwards
    // saved is only tested for null, to tell an unset variable from an empty one.
    const std::string restore = saved ? saved : "";
    setenv("VH_VHTEX_VERIFY_CRC", "no", 1);
    // An earlier test may already have fixed the decision, in which case the new value would not
    // be seen.
    ResetVhtexCrcDecisionForTests();
    EXPECT_FALSE(VhtexCrcCheckEnabled());
    setenv("VH_VHTEX_VERIFY_CRC", "1", 1);
    EXPECT_FALSE(VhtexCrcCheckEnabled()) << "a later change of the variable is not seen";
    ResetVhtexCrcDecisionForTests();
    EXPECT_TRUE(VhtexCrcCheckEnabled());
    if (saved)
        setenv("VH_VHTEX_VERIFY_CRC", restore.c_str(), 1);
    else
        unsetenv("VH_VHTEX_VERIFY_CRC");
    // Has to follow the restored variable, so that the next query decides from the original
    // environment and not from this test's value.
    ResetVhtexCrcDecisionForTests();
}

TEST(Vhtex, PathSuffixInAnyCase) {
    struct Case {
        std::string_view name;
        const char* path;
        bool vhtex;
    };
    // The suffix counts with its dot and only at the very end of the path; nothing needs to stand
    // before it, and a null path is simply not a match.
    const Case cases[] = {
        {"lower case", "tex/a.vhtex", true},
        {"capitals", "TEX/A.VHTEX", true},
        {"mixed", "a.VhTeX", true},
        {"bare suffix", ".vhtex", true},
        {"further extension", "a.vhtex.png", false},
        {"no dot", "avhtex", false},
        {"short", "vhtx", false},
        {"null", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsVhtexPath(c.path), c.vhtex);
    }
}

// ------------------------------------------------------------ on a device

class TextureFilesTest : public DeviceTest {
protected:
    // Reads back level 0 of the texture as tightly packed RGBA rows, top row of the source first,
    // so the result compares directly with the pixels a test uploaded.
    std::vector<uint8_t> Texels(VYR_Texture* t) {
        device->Activate();
        std::vector<uint8_t> out(static_cast<size_t>(t->width) * t->height * 4);
        glBindTexture(GL_TEXTURE_2D, t->texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }
    TempDir dir_;
};

TEST_F(TextureFilesTest, PngDrawnOnScreenReadsBackItsPixels) {
    ASSERT_TRUE(WritePng(dir_.File("q.png"), 4, 3, Quadrants()));
    int w = 0, h = 0;
    VYR_Texture* t = VYR_LoadTexture(device, dir_.File("q.png").c_str(), &w, &h);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    ClearTo(kBlack);
    // Opaque mode writes the source alpha unchanged, so the 128 of the last row can be read back
    // below.
    VYR_SetBlendMode(device, VYR_BLEND_OPAQUE);
    // Ten times the picture's size, so a texel covers a 10 x 10 block and the probes hit block
    // centres: (25, 15) is column 2, row 1, which is blue.
    const VYR_Rect dst{0, 0, 40, 30};
    const VYR_Color white{1, 1, 1, 1};
    VYR_DrawTexture(device, t, &dst, &white);
    ExpectNear(Pixel(5, 5), kRedPx);
    ExpectNear(Pixel(15, 5), kGreenPx);
    ExpectNear(Pixel(25, 15), kBluePx);
    ExpectNear(Pixel(35, 5), {255, 255, 255, 255});
    ExpectNear(Pixel(5, 25), {255, 0, 0, 128});  // bottom row stays at the bottom
    ReleaseTextureHandle(t);
}

TEST_F(TextureFilesTest, VhtexLoadsUncachedWithMipsAndSizeOutputs) {
    const auto px = MakePixels(8, 4, [](int x, int y) { return Px{uint8_t(x * 30), uint8_t(y * 60), 9, 255}; });
    WriteBytes(dir_.File("T.VHTEX"), MakeVhtex(8, 4, px));
    int w = 0, h = 0;
    VYR_Texture* a = VYR_LoadTexture(device, dir_.File("T.VHTEX").c_str(), &w, &h);
    VYR_Texture* b = VYR_LoadTexture(device, dir_.File("T.VHTEX").c_str(), nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b) << ".vhtex files are not cached";
    EXPECT_EQ(CachedTextureCount(), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    // Halving 8 x 4 down to 1 x 1 goes through 8, 4, 2 and 1 on the longer edge, which makes four
    // levels.
    EXPECT_EQ(a->mipLevels, 4);
    EXPECT_EQ(Texels(a), px);
    ReleaseTextureHandle(a);
    ReleaseTextureHandle(b);

    // Through the hook, and refused with a damaged CRC (the check is on by default).
    auto file = MakeVhtex(8, 4, px);
    MemoryHook hook;
    hook.files["pack/x.vhtex"] = file;
    // Damages the CRC only after the intact bytes were stored under the other name, so the two
    // files differ in this single bit.
    file[44] ^= 1;
    hook.files["pack/bad.vhtex"] = file;
    VYR_Texture* out = nullptr;
    // Makes the decision follow the current environment. If that turns the check off, the damaged
    // file would load, so the rest is skipped.
    ResetVhtexCrcDecisionForTests();
    if (!VhtexCrcCheckEnabled()) GTEST_SKIP() << "VH_VHTEX_VERIFY_CRC turns the check off here";
    ASSERT_TRUE(VYR_LoadVhtexTexture(device, "pack/x.vhtex", nullptr, nullptr, &out));
    ReleaseTextureHandle(out);
    out = nullptr;
    w = h = -1;
    EXPECT_FALSE(VYR_LoadVhtexTexture(device, "pack/bad.vhtex", &w, &h, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(w, -1) << "size outputs are written only on success";
}

TEST_F(TextureFilesTest, ColorKeyedLoadIsUncachedAndClearsTheKey) {
    const auto px = MakePixels(2, 1, [](int x, int) { return x == 0 ? Px{255, 0, 255, 255} : Px{10, 20, 30, 255}; });
    ASSERT_TRUE(WritePng(dir_.File("k.png"), 2, 1, px));
    const VYR_Color key{1, 0, 1, 1};
    int w = 0, h = 0;
    VYR_Texture* a = VYR_LoadTextureColorKeyed(device, dir_.File("k.png").c_str(), &key, 0, &w, &h);
    VYR_Texture* b = VYR_LoadTextureColorKeyed(device, dir_.File("k.png").c_str(), &key, 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // The magenta pixel keeps its colour and loses its alpha; the other one is untouched.
    EXPECT_EQ(Texels(a), (std::vector<uint8_t>{255, 0, 255, 0, 10, 20, 30, 255}));
    ReleaseTextureHandle(a);
    ReleaseTextureHandle(b);
}

TEST_F(TextureFilesTest, UpdateWithPitchOnStaticAndDynamicTextures) {
    // 4x4; a wide source pitch of 24 bytes carries 8 bytes of padding per row.
    const auto px = MakePixels(4, 4, [](int x, int y) { return Px{uint8_t(x * 60), uint8_t(y * 60), 77, 255}; });
    // The padding is filled with 0xEE, which does not occur in px, so a pitch that was ignored
    // would show in the texels.
    std::vector<uint8_t> wide(24 * 4, 0xEE);
    for (int y = 0; y < 4; ++y) std::copy_n(&px[y * 16], 16, &wide[y * 24]);

    struct Case {
        std::string_view name;
        int kind;
        const std::vector<uint8_t>* source;
        int pitch;
        bool applied;
    };
    // A packed row is 4 * 4 = 16 bytes. Zero and negative pitches stand for that, 24 steps over 8
    // bytes of padding, and 12 is too short for a row and must change nothing.
    const Case cases[] = {
        {"static, pitch 0 means a packed row", VYR_TEXTURE_STATIC, &px, 0, true},
        {"dynamic, pitch 0", VYR_TEXTURE_DYNAMIC, &px, 0, true},
        {"static, wide pitch skips the padding", VYR_TEXTURE_STATIC, &wide, 24, true},
        {"dynamic, wide pitch", VYR_TEXTURE_DYNAMIC, &wide, 24, true},
        {"negative pitch means a packed row", VYR_TEXTURE_STATIC, &px, -5, true},
        {"pitch shorter than a row is refused", VYR_TEXTURE_DYNAMIC, &px, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYR_Texture* t = VYR_CreateTexture(device, 4, 4, c.kind);
        ASSERT_NE(t, nullptr);
        // Fills the texture with zeros first, so a refused update can be told from one that wrote
        // something.
        const std::vector<uint8_t> before(64, 0);
        ASSERT_TRUE(UpdateTexturePixels(device, t, before.data(), 0));
        EXPECT_EQ(UpdateTexturePixels(device, t, c.source->data(), c.pitch), c.applied);
        EXPECT_EQ(Texels(t), c.applied ? px : before);
        VYR_DestroyTexture(t);
    }
}

TEST_F(TextureFilesTest, NullArgumentsAndFailuresGiveNull) {
    const VYR_Color key{1, 0, 1, 1};
    VYR_Texture* out = nullptr;
    // Stays -1 through all the failed loads below: a caller's size is not touched unless a texture
    // is returned.
    int w = -1;
    EXPECT_EQ(VYR_LoadTexture(nullptr, "x.png", &w, nullptr), nullptr);
    EXPECT_EQ(VYR_LoadTexture(device, nullptr, &w, nullptr), nullptr);
    EXPECT_EQ(VYR_LoadTexture(device, dir_.File("none.png").c_str(), &w, nullptr), nullptr);
    EXPECT_EQ(VYR_LoadTexture(device, dir_.File("none.vhtex").c_str(), &w, nullptr), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_FALSE(VYR_LoadVhtexTexture(nullptr, "a.vhtex", nullptr, nullptr, &out));
    EXPECT_FALSE(VYR_LoadVhtexTexture(device, "a.vhtex", nullptr, nullptr, nullptr));
    EXPECT_EQ(VYR_LoadTextureColorKeyed(nullptr, "a.png", &key, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(VYR_LoadTextureColorKeyed(device, nullptr, &key, 0, nullptr, nullptr), nullptr);
    EXPECT_FALSE(UpdateTexturePixels(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(CachedTextureCount(), 0) << "failed loads cache nothing";
}

TEST(PngEncode, RoundTripsRowsWithAPitch) {
    TempDir dir;
    const auto px = Quadrants();
    // Rows of 16 pixel bytes plus 4 of padding in 0xAB; the exact comparison further down fails if
    // padding gets into the file.
    std::vector<uint8_t> wide(20 * 3, 0xAB);
    for (int y = 0; y < 3; ++y) std::copy_n(&px[y * 16], 16, &wide[y * 20]);
    ASSERT_TRUE(WritePngFile(dir.File("o.png").c_str(), wide.data(), 4, 3, 20));
    DecodedImage img;
    ASSERT_TRUE(DecodeImageFile(dir.File("o.png").c_str(), 0, &img));
    EXPECT_EQ(img.rgba, px);
    // A pitch of 8 is less than the 16 bytes of a row and is refused. The next call has valid
    // pixels and fails because its directory does not exist.
    EXPECT_FALSE(WritePngFile(dir.File("p.png").c_str(), px.data(), 4, 3, 8)) << "short pitch";
    EXPECT_FALSE(WritePngFile((dir.path + "/no/such/dir.png").c_str(), px.data(), 4, 3, 0));
}

}  // namespace
}  // namespace vh::platform::test
