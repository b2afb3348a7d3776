// loadSpDocRgba: which image of a sprite document a widget gets, layer
// compositing, and damaged files (under AddressSanitizer: never a byte read
// past the end).

#include "scriptui/sprite_document_image.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/byte_writer.h"

namespace vh::scriptui::test {
namespace {

using Game::Scripting::loadSpDocRgba;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct Pixel {
    uint8_t r, g, b, a;
};

// Repeats one pixel w * h times, four bytes each in r, g, b, a order. The size is computed in
// size_t because w is widened before the multiplication. A zero width or height gives an empty
// vector.
Bytes Fill(uint32_t w, uint32_t h, Pixel p) {
    Bytes out(size_t{w} * h * 4);
    for (size_t i = 0; i < out.size(); i += 4) {
        out[i] = p.r;
        out[i + 1] = p.g;
        out[i + 2] = p.b;
        out[i + 3] = p.a;
    }
    return out;
}

// Documents field by field, so a test can also write lying sizes.
class Doc {
public:
    // The four magic bytes are written raw, without the length prefix that Str adds, and the
    // version number follows them. Each writing method returns *this, so a whole file can be built
    // in one chained expression that ends in Take.
    explicit Doc(uint32_t version) {
        for (char c : std::string_view("VHSP")) w_.U8(static_cast<uint8_t>(c));
        w_.U32(version);
    }
    Doc& U32(uint32_t v) {
        w_.U32(v);
        return *this;
    }
    Doc& Str(std::string_view s) {
        w_.U32(static_cast<uint32_t>(s.size()));
        w_.Text(s);
        return *this;
    }
    // Writes no byte count. The caller writes one first where the version has one, which lets a
    // test state a count that disagrees with the image size.
    Doc& Pixels(const Bytes& b) {
        w_.Bytes(b);
        return *this;
    }
    // Version 2: name, size, byte count, pixels.
    Doc& Entry(std::string_view name, uint32_t w, uint32_t h, const Bytes& pixels) {
        return Str(name).U32(w).U32(h).U32(static_cast<uint32_t>(pixels.size())).Pixels(pixels);
    }
    // Version 3: the head of a document, its preview included.
    Doc& Document(std::string_view name, uint32_t w, uint32_t h, uint32_t layers, const Bytes& preview) {
        // The layer count is only a declaration: the caller must append that many Layer calls to
        // get a well-formed document. The preview's byte count comes from the vector, not from w *
        // h * 4, so passing {1, 2, 3} for a 1 x 1 document makes a preview one byte short.
        return Str("lead")
            .Str(name)
            .U32(w)
            .U32(h)
            .U32(7)
            .U32(layers)
            .U32(static_cast<uint32_t>(preview.size()))
            .Pixels(preview);
    }
    // A layer carries no width or height of its own, so its byte count is all that can disagree
    // with the document. In a 1 x 1 document a fitting layer has 4 bytes.
    Doc& Layer(bool visible, const Bytes& pixels) {
        return Str("layer").U32(visible ? 1 : 0).U32(0).U32(static_cast<uint32_t>(pixels.size())).Pixels(pixels);
    }
    Bytes Take() { return w_.Take(); }

private:
    VantaHollow::Testing::ByteWriter w_;
};

class SpriteDocumentImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process reuse the name, which works because TearDown removes
        // the folder after each.
        dir_ = fs::temp_directory_path() / ("vh_spdoc_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing, so
        // cleanup trouble does not fail a test.
        fs::remove_all(dir_, ec);
    }
    // Every call overwrites the same file, so only the last document written exists at a time. The
    // stream is closed when the function returns, before the caller opens the path.
    std::string Write(const Bytes& bytes) {
        const fs::path path = dir_ / "doc.vhsp";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // The image, or none; a failure must leave the outputs empty and zero.
    std::optional<Bytes> Load(const Bytes& file, std::string_view name, uint32_t* w = nullptr, uint32_t* h = nullptr) {
        // The outputs start with junk so that the checks for zero and empty below prove the loader
        // cleared them.
        uint32_t width = 99, height = 99;
        Bytes rgba{1, 2, 3};
        const std::string path = Write(file);
        const bool ok = loadSpDocRgba(path, name, &width, &height, &rgba);
        // Copied before the result is checked, so a caller sees the sizes of a refused file too.
        if (w) *w = width;
        if (h) *h = height;
        if (!ok) {
            EXPECT_EQ(width, 0u);
            EXPECT_EQ(height, 0u);
            EXPECT_TRUE(rgba.empty());
            return std::nullopt;
        }
        EXPECT_EQ(rgba.size(), size_t{width} * height * 4);
        return rgba;
    }
    fs::path dir_;
};

const Pixel kRedHalf{255, 0, 0, 128};
const Pixel kBlue{0, 0, 255, 255};
// Fills previews, hidden layers and skipped documents in version 3, so a loader that picks the
// wrong source gives visibly wrong pixels. In version 2 it is the expected image of the entry with
// the empty name.
const Pixel kGrey{9, 9, 9, 9};

// Version 1 holds just width, height and pixels, with neither a name nor a byte count.
Bytes Version1() { return Doc(1).U32(2).U32(1).Pixels(Fill(2, 1, kBlue)).Take(); }
Bytes Version2() {
    // Reaching "icon" means passing a group with no entries and then another entry in the same
    // group.
    return Doc(2)
        .U32(2)
        .Str("empty")
        .U32(0)
        .Str("group")
        .U32(2)
        .Entry("", 1, 1, Fill(1, 1, kGrey))
        .Entry("icon", 2, 2, Fill(2, 2, kBlue))
        .Take();
}
// "skip" first, then "art": a translucent red layer over an opaque blue
// one, and a hidden one between them.
Bytes Version3() {
    // Layers are stored bottom first: blue is written before red, and red ends up on top.
    return Doc(3)
        .U32(2)
        .Document("skip", 1, 1, 1, Fill(1, 1, kGrey))
        .Layer(true, Fill(1, 1, kGrey))
        .Document("art", 2, 1, 3, Fill(2, 1, kGrey))
        .Layer(true, Fill(2, 1, kBlue))
        .Layer(false, Fill(2, 1, kGrey))
        .Layer(true, Fill(2, 1, kRedHalf))
        .Take();
}

TEST_F(SpriteDocumentImageTest, ImageChoiceAndCompositing) {
    struct Case {
        std::string_view name;
        Bytes file;
        std::string lookup;
        // No value means the load must be refused.
        std::optional<Bytes> pixels;
    };
    // For "art", red at alpha 128 over opaque blue gives red 255 * 128 / 255 = 128, blue 255 * 127
    // / 255 = 127 and alpha 255. The 0x40000000 x 4 cases need 2^34 bytes, which wraps to 0 in 32
    // bits, so a size check done in 32 bits would accept their 4 bytes of pixels. The cases with a
    // skipped document look up a sound "a" behind a damaged one: damage in a document that was not
    // asked for still refuses the file.
    const std::vector<Case> cases = {
        {"v1 under Doc", Version1(), "Doc", Fill(2, 1, kBlue)},
        {"v1 under any other name", Version1(), "doc", std::nullopt},
        {"v1 one byte longer",
         [] {
             Bytes b = Version1();
             // The header and pixels stay intact, so the one surplus byte alone must cause the
             // refusal.
             b.push_back(0);
             return b;
         }(),
         "Doc", std::nullopt},
        {"v2 named entry", Version2(), "icon", Fill(2, 2, kBlue)},
        {"v2 empty name matches the empty entry", Version2(), "", Fill(1, 1, kGrey)},
        {"v2 names compare byte for byte", Version2(), "Icon", std::nullopt},
        {"v2 the first match decides, even when short by one byte",
         Doc(2)
             .U32(1)
             .Str("g")
             .U32(2)
             .Str("x")
             .U32(1)
             .U32(1)
             .U32(3)
             .Pixels({1, 2, 3})
             .Entry("x", 1, 1, Fill(1, 1, kBlue))
             .Take(),
         "x", std::nullopt},
        {"v3 visible layers over transparent", Version3(), "art", Fill(2, 1, {128, 0, 127, 255})},
        {"v3 all layers hidden",
         Doc(3)
             .U32(1)
             .Document("a", 1, 1, 2, Fill(1, 1, kGrey))
             .Layer(false, Fill(1, 1, kBlue))
             .Layer(false, Fill(1, 1, kBlue))
             .Take(),
         "a", Fill(1, 1, {0, 0, 0, 0})},
        {"v3 no layers", Doc(3).U32(1).Document("a", 3, 2, 0, Fill(3, 2, kGrey)).Take(), "a", Fill(3, 2, {0, 0, 0, 0})},
        {"v3 a skipped document of size zero",
         Doc(3).U32(2).Document("z", 0, 1, 0, {}).Document("a", 1, 1, 0, Fill(1, 1, kGrey)).Take(), "a", std::nullopt},
        {"v3 a skipped document with a short preview",
         Doc(3).U32(2).Document("s", 1, 1, 0, {1, 2, 3}).Document("a", 1, 1, 0, Fill(1, 1, kGrey)).Take(), "a",
         std::nullopt},
        {"v3 a layer of the wrong size",
         Doc(3).U32(1).Document("a", 1, 1, 1, Fill(1, 1, kGrey)).Layer(true, Fill(2, 1, kBlue)).Take(), "a",
         std::nullopt},
        {"v3 no such document", Version3(), "nope", std::nullopt},
        {"v1 of 0x40000000 x 4 in a small file", Doc(1).U32(0x40000000).U32(4).Pixels(Fill(1, 1, kBlue)).Take(), "Doc",
         std::nullopt},
        {"v3 of 0x40000000 x 4 in a small file",
         Doc(3).U32(1).Document("a", 0x40000000, 4, 0, Fill(1, 1, kBlue)).Take(), "a", std::nullopt},
        {"version 4", Doc(4).U32(1).U32(1).Pixels(Fill(1, 1, kBlue)).Take(), "Doc", std::nullopt},
        {"wrong magic",
         [] {
             Bytes b = Version1();
             b[0] = 'X';
             return b;
         }(),
         "Doc", std::nullopt},
        {"empty file", {}, "Doc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.file, c.lookup), c.pixels);
    }
}

TEST_F(SpriteDocumentImageTest, EveryTruncationIsRefused) {
    // Each name looked up is the last image in its file, and the last layer of "art" is visible,
    // so every cut removes bytes that the result needs.
    const std::pair<Bytes, std::string> files[] = {{Version1(), "Doc"}, {Version2(), "icon"}, {Version3(), "art"}};
    for (const auto& [file, name] : files) {
        // Without this check, a loader that refused everything would pass the loop below.
        ASSERT_TRUE(Load(file, name).has_value());
        for (size_t size = 0; size < file.size(); ++size) {
            SCOPED_TRACE(name + " cut to " + std::to_string(size));
            // An exact copy of the prefix: AddressSanitizer reports any read past it.
            EXPECT_FALSE(Load(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)), name));
        }
    }
}

TEST_F(SpriteDocumentImageTest, MissingFileOrOutputs) {
    uint32_t w = 5, h = 5;
    Bytes rgba{1};
    EXPECT_FALSE(loadSpDocRgba((dir_ / "absent.vhsp").string(), "Doc", &w, &h, &rgba));
    EXPECT_EQ(w, 0u);
    EXPECT_TRUE(rgba.empty());
    EXPECT_FALSE(loadSpDocRgba(dir_.string(), "Doc", &w, &h, &rgba));  // a folder
    // This file loads, as the end of the test confirms, so the null output is the only reason left
    // for each refusal.
    const std::string path = Write(Version1());
    EXPECT_FALSE(loadSpDocRgba(path, "Doc", nullptr, &h, &rgba));
    EXPECT_FALSE(loadSpDocRgba(path, "Doc", &w, nullptr, &rgba));
    EXPECT_FALSE(loadSpDocRgba(path, "Doc", &w, &h, nullptr));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(Load(Version1(), "Doc", &width, &height));
    // The image is not square, so swapped width and height would show here.
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 1u);
}

}  // namespace
}  // namespace vh::scriptui::test
