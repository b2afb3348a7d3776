// Sprite documents: the first-image and named-image rules over the three
// versions, damaged files, layer compositing and the version-2 writer.

#include "framework2d/sprite_document.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Builds documents field by field, so a test can also write lying counts.
struct Doc {
    std::string bytes;
    // Appends the lowest byte first, whatever the machine's byte order: 4 becomes 04 00 00 00.
    Doc& U32(std::uint32_t v) {
        for (int s = 0; s < 32; s += 8) bytes.push_back(char((v >> s) & 0xFF));
        return *this;
    }
    // A string is its length as four bytes followed by its characters, with no terminator, so "g"
    // takes 5 bytes.
    Doc& Str(std::string_view s) {
        U32(std::uint32_t(s.size()));
        bytes.append(s);
        return *this;
    }
    Doc& Raw(std::string_view s) {
        bytes.append(s);
        return *this;
    }
    // Writes the 8 bytes that start every version: the magic and the version number.
    static Doc Header(std::uint32_t version) { return Doc{}.Raw("VHSP").U32(version); }
    // A version-2 entry of w x h pixels all equal to fill.
    Doc& Entry(std::string_view name, std::uint32_t w, std::uint32_t h, char fill, std::uint32_t byteCount = ~0u) {
        // The value ~0u stands for "use w * h * 4". A count that is passed in sets both the number
        // written and the bytes that follow, so an entry of the wrong size still ends where the
        // next one begins.
        Str(name).U32(w).U32(h).U32(byteCount == ~0u ? w * h * 4 : byteCount);
        return Raw(std::string(byteCount == ~0u ? w * h * 4 : byteCount, fill));
    }
};

// All four channels of a pixel get the same byte, so one letter tells which image was returned.
std::string Px(char fill, std::size_t pixels) { return std::string(pixels * 4, fill); }

struct ImageCase {
    std::string_view name;
    std::string file;
    std::optional<std::string> lookup;  // none: the first-image rule
    std::optional<std::string> pixels;  // none: no image
};

TEST(SpriteDocumentTest, ImageSelectionRules) {
    // This file is 4 magic, 4 version, 8 size and 2 * 4 pixel bytes, 24 in total. It stores no
    // name, yet the table expects it to be found under "Doc".
    const std::string v1 = Doc::Header(1).U32(1).U32(2).Raw(Px('a', 2)).bytes;
    const std::string v2 =
        Doc::Header(2).U32(2).Str("empty").U32(0).Str("g").U32(2).Entry("one", 1, 1, 'b').Entry("two", 1, 1, 'c').bytes;
    // The first x declares 3 bytes where a 1 x 1 image needs 4, and the second x is valid. A
    // search that moved on to the next match would return the second.
    const std::string v2Duplicate =
        Doc::Header(2).U32(1).Str("g").U32(2).Entry("x", 1, 1, 'd', 3).Entry("x", 1, 1, 'e').bytes;
    // Version 3: document "a" (preview 'p', one hidden layer), then "b".
    const std::string v3 = Doc::Header(3)
                               .U32(2)
                               .Str("lead")
                               .Str("a")
                               .U32(1)
                               .U32(1)
                               .U32(0)
                               .U32(1)
                               .U32(4)
                               .Raw(Px('p', 1))
                               .Str("layer")
                               .U32(0)
                               .U32(0)
                               .U32(4)
                               .Raw(Px('l', 1))
                               .Str("")
                               .Str("b")
                               .U32(1)
                               .U32(1)
                               .U32(0)
                               .U32(0)
                               .U32(4)
                               .Raw(Px('q', 1))
                               .bytes;
    // The cut at 60 falls inside the first document's layer: its preview ends at byte 49, the
    // layer name at 58 and the visible flag at 62, so document "b" cannot be reached. The short
    // file has 4 + 4 + 4 = 12 bytes. The overflowing sizes multiply to nearly 2^64 pixels, and
    // four bytes for each no longer fit in 64 bits.
    const std::vector<ImageCase> cases = {
        {"v1 first image", v1, std::nullopt, Px('a', 2)},
        {"v1 one byte too long", v1 + "x", std::nullopt, std::nullopt},
        {"v1 by the name Doc", v1, "Doc", Px('a', 2)},
        {"v1 names are case-sensitive", v1, "doc", std::nullopt},
        {"v2 skips groups without entries", v2, std::nullopt, Px('b', 1)},
        {"v2 by entry name", v2, "two", Px('c', 1)},
        {"v2 group names are not entry names", v2, "g", std::nullopt},
        {"v2 first match decides even when unusable", v2Duplicate, "x", std::nullopt},
        {"v2 truncated entry", v2.substr(0, v2.size() - 1), "two", std::nullopt},
        {"v3 first document's preview", v3, std::nullopt, Px('p', 1)},
        {"v3 named preview, not the layers", v3, "a", Px('p', 1)},
        {"v3 later document after walking layers", v3, "b", Px('q', 1)},
        {"v3 truncated layer ends the search", v3.substr(0, 60), "b", std::nullopt},
        {"v3 without documents", Doc::Header(3).U32(0).U32(0).bytes, std::nullopt, std::nullopt},
        {"wrong magic", "VHSQ" + v1.substr(4), std::nullopt, std::nullopt},
        {"unknown version", Doc::Header(4).U32(1).U32(1).Raw(Px('a', 1)).bytes, std::nullopt, std::nullopt},
        {"shorter than 16 bytes", Doc::Header(2).U32(0).bytes, std::nullopt, std::nullopt},
        {"sizes whose product overflows", Doc::Header(1).U32(0xFFFFFFFF).U32(0xFFFFFFFF).bytes, std::nullopt,
         std::nullopt},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image =
            c.lookup ? SpriteDocument::NamedImage(c.file, *c.lookup) : SpriteDocument::FirstImage(c.file);
        // Checks presence first and stops on a mismatch, because the comparison below dereferences
        // both optionals.
        ASSERT_EQ(image.has_value(), c.pixels.has_value());
        if (image) {
            EXPECT_EQ(std::string(image->pixels), *c.pixels);
        }
    }
}

TEST(SpriteDocumentTest, CompositingRule) {
    struct Case {
        std::string_view name;
        std::vector<std::uint8_t> canvas, layer, want;
    };
    // Half red over opaque blue keeps 128 of red and 255 * 127 / 255 = 127 of blue. With two
    // half-transparent pixels the alpha is 128 + 128 * 127 / 255 = 191.75, rounded to 192, and
    // white's share is 255 * 128 / 191.75, about 170. The sum of the weighted colours is divided
    // by the new alpha, so colour does not darken with transparency.
    const Case cases[] = {
        {"half red over opaque blue", {0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},
        {"half white over half black", {0, 0, 0, 128}, {255, 255, 255, 128}, {170, 170, 170, 192}},
        {"anything over transparent is copied", {9, 9, 9, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"transparent changes nothing", {9, 8, 7, 6}, {1, 2, 3, 0}, {9, 8, 7, 6}},
        {"opaque replaces", {9, 8, 7, 6}, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {"half red over half blue", {0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},
        {"blocks shorter than one pixel stay unchanged", {9, 8, 7}, {1, 2, 3}, {9, 8, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function writes its result into the canvas, so it gets a copy of the constant case.
        std::vector<std::uint8_t> canvas = c.canvas;
        compositeRgbaOver(canvas, c.layer);
        EXPECT_EQ(canvas, c.want);
    }
    std::vector<std::uint8_t> canvas{1, 2, 3, 4};
    // The layer's first pixel is opaque and would replace the canvas if the common part were
    // blended. The unchanged canvas shows that a length mismatch leaves everything alone.
    compositeRgbaOver(canvas, std::vector<std::uint8_t>{5, 6, 7, 255, 0, 0, 0, 0});
    EXPECT_EQ(canvas, (std::vector<std::uint8_t>{1, 2, 3, 4})) << "blocks of different lengths";
}

TEST(SpriteDocumentTest, CompositeUsesVisibleLayersNotThePreview) {
    // Appends one layer record: name, visible flag, a zero field, byte count and pixels. The count
    // comes from px, so a layer of the wrong size can still be walked past.
    auto layer = [](Doc& d, std::uint32_t visible, std::string px) {
        d.Str("L").U32(visible).U32(0).U32(std::uint32_t(px.size())).Raw(px);
    };
    // Announces three layers, so exactly three have to be appended below. The preview 0x11 occurs
    // in none of them, which tells a preview from a composite.
    Doc d = Doc::Header(3).U32(1).Str("").Str("art").U32(1).U32(1).U32(0).U32(3).U32(4).Raw(Px('\x11', 1));
    // The length 4 is given because a plain literal would end at its first zero byte.
    layer(d, 1, std::string("\x00\x00\xFF\xFF", 4));
    layer(d, 0, std::string("\x00\xFF\x00\xFF", 4));  // hidden: ignored
    // 0x80 is 128, so this layer over the blue one gives 128, 0, 127, 255, the first row of the
    // compositing table. Layers are applied in file order; blue on top would hide the red.
    layer(d, 1, std::string("\xFF\x00\x00\x80", 4));
    const auto image = SpriteDocument::CompositeDocument(d.bytes, "art");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{128, 0, 127, 255}));
    // The same bytes and name still give the stored preview, so the two functions read different
    // parts of one document.
    EXPECT_EQ(std::string(SpriteDocument::NamedImage(d.bytes, "art")->pixels), Px('\x11', 1));

    // The document is 1 x 1, but its visible layer holds two pixels, 8 bytes instead of 4. One
    // such layer means no composite at all.
    Doc wrongSize = Doc::Header(3).U32(1).Str("").Str("art").U32(1).U32(1).U32(0).U32(1).U32(4).Raw(Px('\x11', 1));
    layer(wrongSize, 1, Px('\x22', 2));
    EXPECT_FALSE(SpriteDocument::CompositeDocument(wrongSize.bytes, "art"));
}

TEST(SpriteDocumentTest, SingleImageWriterAndPacking) {
    const std::string rgba = "\x01\x02\x03\x04";
    const auto file = SpriteDocument::EncodeSingleImage(1, 1, rgba);
    ASSERT_TRUE(file);
    // 12 bytes of magic, version and group count, 10 for the group name "sprite", 4 for the entry
    // count, 4 for the empty entry name, 8 for the size and 4 for the byte count make 42; the
    // single pixel brings it to 46.
    EXPECT_EQ(file->size(), 46u);
    EXPECT_EQ(file->substr(42), rgba);
    // Builds the same header by hand with a zero pixel, cuts that pixel off at byte 42 and puts
    // the real one in its place.
    EXPECT_EQ(*file, Doc::Header(2).U32(1).Str("sprite").U32(1).Entry("", 1, 1, 0).bytes.substr(0, 42) + rgba);
    EXPECT_EQ(std::string(SpriteDocument::FirstImage(*file)->pixels), rgba);
    EXPECT_EQ(std::string(SpriteDocument::NamedImage(*file, "")->pixels), rgba);
    // The name belongs to the group, while the entry itself has the empty name.
    EXPECT_FALSE(SpriteDocument::NamedImage(*file, "sprite"));
    // Three bytes cannot fill one pixel. A width of 0 is refused even though its empty pixel data
    // has the matching length.
    EXPECT_FALSE(SpriteDocument::EncodeSingleImage(1, 1, "abc"));
    EXPECT_FALSE(SpriteDocument::EncodeSingleImage(0, 1, ""));

    // The packed form is width and height as four bytes each, lowest first, and then the pixels,
    // without magic or version. The length 8 keeps the zero bytes in the literal.
    EXPECT_EQ(Game::PackRgbaImage(1, 1, rgba), std::string("\x01\0\0\0\x01\0\0\0", 8) + rgba);
    EXPECT_FALSE(Game::PackRgbaImage(0, 1, ""));
    // Two pixels need 8 bytes, and rgba has 4.
    EXPECT_FALSE(Game::PackRgbaImage(2, 1, rgba));
}

}  // namespace
