// The "image" module called as scripts call it: decoding image files from
// the disk into packed RGBA text and saving RGBA pixels as PNG files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <stb/stb_image_write.h>

#include "bindings/host_api_binder.h"
#include "core/file_io.h"
#include "platform/assets/asset_packs.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/platform/image_fixture.h"
#include "tools/asset_pack_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace BindingTesting;
using vh::platform::test::MakePixels;
using vh::platform::test::ReadBytes;
using vh::platform::test::TempDir;
using vh::platform::test::WriteBytes;
using Rgba = std::array<std::uint8_t, 4>;

// A GIF with a four-colour palette (black, red, blue, white) and one image
// per frame, each w x h of a single palette index. Its LZW stream sends a
// clear code before every pixel, so every code stays three bits wide.
std::vector<std::uint8_t> MakeGif(int w, int h, const std::vector<int>& frameColours) {
    // The result is a header, a palette, one descriptor and compressed block per frame, and a
    // closing byte.
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF stores 16-bit numbers low byte first: 3 becomes 03 00.
    auto put16 = [&](int v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(w);
    put16(h);
    // In 0xF1 the top bit announces a global palette and the low three bits, here 1, give its size
    // as 2^(1+1) = 4 entries. The two zeros are the background index and the pixel aspect.
    out.insert(out.end(), {0xF1, 0, 0});  // global palette of 4 entries
    out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255});
    for (const int colour : frameColours) {
        // Starts an image descriptor. Left and top are 0 and the size is the full canvas, so each
        // frame covers the whole picture.
        out.push_back(0x2C);
        put16(0);
        put16(0);
        put16(w);
        put16(h);
        // No local palette and no interlacing: the frame uses the global colours and its rows run
        // top to bottom.
        out.push_back(0);
        out.push_back(2);  // minimum code size: clear is 4, end 5
        std::vector<std::uint8_t> data;
        std::uint32_t bits = 0;
        int used = 0;
        // Packs three-bit codes from the lowest bit up and emits a byte as soon as eight bits are
        // there. Codes 4, 1, 4 give 4 + (1 << 3) + (4 << 6) = 268, or 0x10C: byte 0x0C goes out
        // and one bit, a 1, waits for the next code.
        auto code = [&](int c) {
            bits |= static_cast<std::uint32_t>(c) << used;
            used += 3;
            while (used >= 8) {
                data.push_back(static_cast<std::uint8_t>(bits));
                bits >>= 8;
                used -= 8;
            }
        };
        for (int i = 0; i < w * h; ++i) {
            code(4);
            code(colour);
        }
        code(5);
        // The last byte is padded with zero bits. A 3x2 frame has 6 * 2 + 1 = 13 codes, or 39
        // bits: four full bytes and one holding the remaining 7 bits.
        if (used > 0) data.push_back(static_cast<std::uint8_t>(bits));
        // The data goes out in blocks of at most 255 bytes, because the length in front of each
        // block is a single byte.
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        // A block of length zero ends this frame's data.
        out.push_back(0);
    }
    // The trailer closes the file and comes once, after the last frame.
    out.push_back(0x3B);
    return out;
}

// Builds the text a load should return: width and height as four little-endian bytes each, then
// the RGBA bytes, so 8 + 4 * w * h bytes in all.
std::string Packed(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    std::string text;
    for (std::uint32_t v : {w, h})
        for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>(v >> (8 * i)));
    text.append(rgba.begin(), rgba.end());
    return text;
}

// Each test runs in a fresh folder, the current one, so relative paths land
// inside it.
class ImageModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path);
        BrackwenFrameWork::AttachHostApiImage(api_);
    }
    void TearDown() override {
        // Clears the simulated write failure here too, since a test that stops early would
        // otherwise leave it on for the next one.
        vh::core::SetWriteFailureAfterBytesForTests(std::nullopt);
        // Leaves the test folder before dir_ is destroyed, so the process never has a vanished
        // folder as its current one.
        fs::current_path(previous_);
    }

    Value Load(std::string_view path) { return Call(api_, "image", "loadPngRgbaPacked", {S(path)}); }
    Value Save(std::string_view path, std::int64_t w, std::int64_t h, std::string_view pixels) {
        return Call(api_, "image", "savePngRgba", {S(path), I(w), I(h), S(pixels)});
    }
    // Every entry of the test folder, relative, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        // Folders are listed as well as files, so a parent folder left behind by a refused save
        // shows up. Sorting is needed because the iterator promises no order.
        for (const auto& e : fs::recursive_directory_iterator(dir_.path))
            names.push_back(fs::relative(e.path(), dir_.path).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Game::Scripting::HostApi api_;
    TempDir dir_;
    fs::path previous_;
};

TEST_F(ImageModuleTest, DecodesStraightRgbaFromEveryReadableFormat) {
    // Opaque red, then blue with alpha 0x80. If the colours were multiplied by alpha, the blue
    // byte would come back near 0x80 instead of 0xFF.
    const std::vector<std::uint8_t> redBlue = {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0x80};
    ASSERT_TRUE(vh::platform::test::WritePng("two.png", 2, 1, redBlue));
    // The exact bytes of the packed text: sizes, then unpremultiplied pixels.
    const std::string want("\x02\0\0\0\x01\0\0\0\xFF\0\0\xFF\0\0\xFF\x80", 16);
    EXPECT_EQ(Load("two.png").asString(), want);

    // Every source pixel has alpha 10, so an alpha of 255 after loading cannot have come from
    // here.
    const auto gradient = MakePixels(8, 4, [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 60), 90, 10};
    });
    ASSERT_TRUE(vh::platform::test::WriteJpeg("photo.jpg", 8, 4, gradient));
    // A 24-bit BMP: no alpha channel to read.
    std::vector<std::uint8_t> rgb;
    // Copies the first three bytes of each pixel; the end of the range, the alpha byte, is left
    // out.
    for (size_t at = 0; at < gradient.size(); at += 4) rgb.insert(rgb.end(), &gradient[at], &gradient[at + 3]);
    ASSERT_NE(stbi_write_bmp("plain.bmp", 8, 4, 3, rgb.data()), 0);
    // Only the size and the alpha are checked, because JPEG is lossy and its colours need not come
    // back exactly.
    for (const char* opaque : {"photo.jpg", "plain.bmp"}) {
        SCOPED_TRACE(opaque);
        const Value v = Load(opaque);
        ASSERT_FALSE(v.isNil());
        const std::string text = v.asString();
        ASSERT_EQ(text.size(), 8u + 8 * 4 * 4);
        // Starts at 11, the alpha byte of the first pixel behind the 8 bytes of sizes, and goes on
        // pixel by pixel.
        for (size_t at = 8 + 3; at < text.size(); at += 4) EXPECT_EQ(static_cast<std::uint8_t>(text[at]), 255u);
    }

    // The first frame is red and the second blue. The expected answer is one 3x2 red image, so the
    // second frame must not show up in it.
    WriteBytes("two_frames.gif", MakeGif(3, 2, {1, 2}));
    const auto red = MakePixels(3, 2, [](int, int) { return Rgba{255, 0, 0, 255}; });
    EXPECT_EQ(Load("two_frames.gif").asString(), Packed(3, 2, red));

    // Game data may separate folders with "\".
    fs::create_directory("sub");
    ASSERT_TRUE(vh::platform::test::WritePng("sub/two.png", 2, 1, redBlue));
    EXPECT_EQ(Load("sub\\two.png").asString(), want);
}

TEST_F(ImageModuleTest, WhatIsNoImageOnTheDiskGivesNil) {
    vh::platform::test::WriteBytes("notes.txt", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
    WriteBytes("empty.png", {});
    // A TIFF header: the decoder reads no TIFF.
    WriteBytes("scan.tif", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
    // A PNG cut off inside its first data chunk.
    const auto px = MakePixels(4, 4, [](int, int) { return Rgba{1, 2, 3, 4}; });
    ASSERT_TRUE(vh::platform::test::WritePng("whole.png", 4, 4, px));
    std::vector<std::uint8_t> cut = ReadBytes(dir_.File("whole.png"));
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so the first 33 bytes are whole and 7
    // bytes of the next chunk remain.
    cut.resize(40);
    WriteBytes("cut.png", cut);
    // A folder that carries an image file's name.
    fs::create_directory("folder.png");
    // A picture one pixel wider than the largest edge the module reads.
    const std::vector<std::uint8_t> wideRow(16385 * 3, 0x55);
    ASSERT_NE(stbi_write_bmp("wide.bmp", 16385, 1, 3, wideRow.data()), 0);
    // Netpbm is not read, whatever the file's name: one whole, one with no
    // pixel bytes at all.
    WriteBytes("grey.png", {'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0x80});
    WriteBytes("empty_pixels.ppm", {'P', '6', ' ', '4', ' ', '4', ' ', '2', '5', '5', '\n'});

    // Only a mounted pack holds this one; the module reads the disk alone.
    const auto png = ReadBytes(dir_.File("whole.png"));
    const auto pack = VantaHollow::Testing::AssetPackWriter().Add("packed/only.png", png).Build();
    WriteBytes("game.pak", pack);
    std::string error;
    ASSERT_TRUE(Assets::MountAssetPack("game.pak", &error)) << error;
    std::vector<std::uint8_t> viaHook;
    // Proves that the pack is mounted and serves the file. Without this check, the nil below could
    // just mean a broken pack.
    EXPECT_TRUE(vh::platform::ReadWholeFile("packed/only.png", &viaHook)) << "the pack serves the file";

    for (const char* path : {"", "missing.png", "notes.txt", "empty.png", "scan.tif", "cut.png", "folder.png",
                             "packed/only.png", "wide.bmp", "grey.png", "empty_pixels.ppm"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(Load(path).isNil());
    }
    // Mounts are not tied to the fixture, so they are undone here to keep the pack out of later
    // tests.
    Assets::UnmountAllAssetPacks();
}

// None of the folders named in the paths exist, so even a save that fails after making its parent
// folder would be noticed by the listing below.
TEST_F(ImageModuleTest, BadSavesAnswerFalseAndCreateNothing) {
    // The right size for 2x2, so the cases that use it unchanged must fail for another reason.
    const std::string pixels2x2(16, '\x7F');
    struct Case {
        std::string_view name;
        std::string path;
        std::int64_t width, height;
        std::string pixels;
    };
    // In the wrapping case, 2^62 pixels of four bytes are 2^64 bytes, which is 0 in 64 bits, so a
    // check by plain multiplication would see an image without bytes. The path with a zero byte is
    // given its length, 11, or it would end after the "a".
    const std::vector<Case> cases = {
        {"one byte short", "a/b/out.png", 2, 2, pixels2x2.substr(1)},
        {"one byte over", "a/b/out.png", 2, 2, pixels2x2 + "x"},
        {"width 0", "a/b/out.png", 0, 2, ""},
        {"negative height", "a/b/out.png", 2, -2, pixels2x2},
        {"a size product that wraps to 0", "a/b/out.png", std::int64_t{1} << 62, 1, ""},
        {"rows beyond the encoder's buffers", "a/b/out.png", 1 << 16, 1 << 12, ""},
        {"empty path", "", 2, 2, pixels2x2},
        {"a zero byte in the path", std::string("a\0b/out.png", 11), 2, 2, pixels2x2},
        {"a folder, no file name", "a/b/", 2, 2, pixels2x2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Save(c.path, c.width, c.height, c.pixels).asBool());
    }
    // The message is evaluated only when the check fails, and then the list has a front element.
    EXPECT_TRUE(Entries().empty()) << Entries().front();

    // A folder part that runs through a file cannot be made.
    WriteBytes("blocker", {1});
    EXPECT_FALSE(Save("blocker/out.png", 2, 2, pixels2x2).asBool());
    EXPECT_EQ(Entries(), std::vector<std::string>{"blocker"});
}

TEST_F(ImageModuleTest, SavedFilesLoadBackExactly) {
    struct Case {
        std::string_view name;
        // stored is where the file must end up once backslashes in path count as folder
        // separators.
        std::string path, stored;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"two missing folders deep", "one/two/pic.png", "one/two/pic.png", 5, 3},
        {"backslash folders", "back\\slash\\pic.png", "back/slash/pic.png", 3, 5},
        {"at the largest edge the module reads, no device needed", "wide.png", "wide.png", 16384, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The casts keep only the low byte, so the pattern repeats every 256 columns in the wide
        // image. At x = 255 the alpha is 0 while red is 255: the colour of fully transparent
        // pixels has to survive too.
        const auto px = MakePixels(c.width, c.height, [](int x, int y) {
            return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y),
                        static_cast<std::uint8_t>(255 - x)};
        });
        const std::string pixels(px.begin(), px.end());
        ASSERT_TRUE(Save(c.path, c.width, c.height, pixels).asBool());
        // A file whose name merely contained backslashes would fail here, because stored names
        // real folders.
        EXPECT_TRUE(fs::is_regular_file(c.stored));
        EXPECT_EQ(Load(c.stored).asString(), Packed(c.width, c.height, px));
    }
}

TEST_F(ImageModuleTest, ALoadedImageSavedAgainIsTheSameImage) {
    // The products stay within a byte: at most 216, 200 and 180. Alpha is 0 along the first row
    // and column, where the colours must still be kept.
    const auto px = MakePixels(7, 6, [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(x * 36), static_cast<std::uint8_t>(y * 40), 200,
                    static_cast<std::uint8_t>(x * y * 6)};
    });
    ASSERT_TRUE(vh::platform::test::WritePng("source.png", 7, 6, px));
    const std::string loaded = Load("source.png").asString();
    // Also guards the substr below, which throws if the text is shorter than 8 bytes.
    ASSERT_EQ(loaded.size(), 8u + px.size());
    // Drops the sizes in front of the pixels, since saving takes width and height as separate
    // arguments.
    ASSERT_TRUE(Save("copy.png", 7, 6, std::string_view(loaded).substr(8)).asBool());
    // Compares decoded pixels and not file bytes, because two encoders may compress the same image
    // differently.
    EXPECT_EQ(Load("copy.png").asString(), loaded);
}

TEST_F(ImageModuleTest, AFailedWriteLeavesTheOldFileWhole) {
    const auto old = MakePixels(4, 4, [](int x, int) { return Rgba{static_cast<std::uint8_t>(x), 9, 9, 255}; });
    ASSERT_TRUE(vh::platform::test::WritePng("keep.png", 4, 4, old));
    // Kept as raw bytes, so that any change to the old file counts, not only one that alters its
    // pixels.
    const std::vector<std::uint8_t> before = ReadBytes(dir_.File("keep.png"));

    const std::string fresh(64 * 64 * 4, '\x55');
    vh::core::SetWriteFailureAfterBytesForTests(40);  // the disk fills up after the PNG's header
    EXPECT_FALSE(Save("keep.png", 64, 64, fresh).asBool());
    // The failure is switched off before the checks, so the second save below can write normally.
    vh::core::SetWriteFailureAfterBytesForTests(std::nullopt);
    EXPECT_EQ(ReadBytes(dir_.File("keep.png")), before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.png"}) << "no temporary file is left";

    // The very same save now works, which pins the earlier refusal on the simulated full disk.
    EXPECT_TRUE(Save("keep.png", 64, 64, fresh).asBool());
    EXPECT_NE(ReadBytes(dir_.File("keep.png")), before);
}

}  // namespace
