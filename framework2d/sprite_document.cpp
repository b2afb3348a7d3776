/*
 * Reads VHSP files held in memory, writes the single-image form, and blends RGBA layers. A public
 * reader puts a cursor on the file, checks the header, then takes the path for that version: a
 * bare image, a walk through groups of entries, or a walk through documents. The walks share one
 * cursor, so fields must be read in file order, and a failed read ends the whole call. Results are
 * either views into the caller's buffer, which must outlive them, or owned copies and composites.
 */
#include "framework2d/sprite_document.h"

#include <cstring>

#include "core/byte_reader.h"

namespace {

// width * height * 4 without overflow: uint32 sizes can make the product
// exceed 64 bits, and no such image fits in memory anyway.
std::optional<std::uint64_t> PixelBytes(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t count = width * height;  // < 2^64 for two uint32 values
    // The shift is a division by 4, so the product below cannot wrap: 2^31 by 2^31 pixels is 2^62,
    // one above the limit, and is refused.
    if (count > (UINT64_MAX >> 2)) return std::nullopt;
    return count * 4;
}

// The stored byte count must match exactly: a 16 by 16 image needs 1024 bytes, and both 1023 and
// 1025 are refused.
bool Usable(std::uint32_t width, std::uint32_t height, std::uint64_t byteCount) {
    if (width == 0 || height == 0) return false;
    const auto expected = PixelBytes(width, height);
    return expected && *expected == byteCount;
}

// Forward-only cursor over the file; every read fails once the bytes run out.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool U32(std::uint32_t& out) {
        // pos_ stays at or below the size, so the subtraction cannot wrap, whereas adding a length
        // from the file to pos_ might.
        if (bytes_.size() - pos_ < 4) return false;
        out = vh::core::LoadU32(reinterpret_cast<const std::uint8_t*>(bytes_.data() + pos_));
        pos_ += 4;
        return true;
    }
    bool Bytes(std::uint64_t count, std::string_view& out) {
        // Compared as 64 bits before the casts below, so a count too big for size_t is refused
        // rather than shortened.
        if (bytes_.size() - pos_ < count) return false;
        out = bytes_.substr(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return true;
    }
    // A string is a uint32 length followed by that many bytes, with no terminator. If the bytes
    // are missing, the cursor has already passed the length, so callers must give up after a
    // failure rather than retry.
    bool String(std::string_view& out) {
        std::uint32_t length = 0;
        return U32(length) && Bytes(length, out);
    }
    std::size_t Position() const { return pos_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Checks the header; leaves the reader after the version.
std::optional<std::uint32_t> ReadHeader(std::string_view file, Reader& reader) {
    // The 16 bytes cover magic, version and two more uint32 values. Version1Image relies on this
    // minimum when it subtracts 16 from the file size. A 12-byte version-2 file with a group count
    // of 0 is refused here too.
    if (file.size() < 16 || file.substr(0, 4) != SpriteDocument::kMagic) return std::nullopt;
    std::string_view magic;
    std::uint32_t version = 0;
    if (!reader.Bytes(4, magic) || !reader.U32(version)) return std::nullopt;
    if (version < 1 || version > 3) return std::nullopt;
    return version;
}

std::optional<SpriteDocument::ImageView> Version1Image(std::string_view file, Reader& reader) {
    std::uint32_t width = 0, height = 0;
    if (!reader.U32(width) || !reader.U32(height) || width == 0 || height == 0) return std::nullopt;
    const auto bytes = PixelBytes(width, height);
    // Version 1 stores no byte count, so the rest of the file must be exactly the pixels: a 2 by 2
    // image makes a 32-byte file.
    if (!bytes || file.size() - 16 != *bytes) return std::nullopt;
    return SpriteDocument::ImageView{width, height, file.substr(16)};
}

// One version-2 entry; the name is handed back for matching.
struct Entry {
    std::string_view name;
    std::uint32_t width = 0, height = 0, byteCount = 0;
    std::string_view pixels;
};

// && runs left to right and stops at the first failure, so the order of the calls is the file
// layout. Pixels come last because their length is the field before them.
bool ReadEntry(Reader& reader, Entry& entry) {
    return reader.String(entry.name) && reader.U32(entry.width) && reader.U32(entry.height) &&
           reader.U32(entry.byteCount) && reader.Bytes(entry.byteCount, entry.pixels);
}

// The size is checked after the entry is read, so a walk can step over an unusable entry whose
// byte count still fits the file.
std::optional<SpriteDocument::ImageView> FromEntry(const Entry& entry) {
    if (!Usable(entry.width, entry.height, entry.byteCount)) return std::nullopt;
    return SpriteDocument::ImageView{entry.width, entry.height, entry.pixels};
}

// The fixed part of a version-3 document, up to and including its preview.
struct DocumentHead {
    std::string_view name;
    std::uint32_t width = 0, height = 0, layerCount = 0, previewBytes = 0;
    std::string_view preview;
};

// The leading string and the reserved number are read just to move the cursor to the next field.
bool ReadDocumentHead(Reader& reader, DocumentHead& head) {
    std::string_view leading;
    std::uint32_t reserved = 0;
    return reader.String(leading) && reader.String(head.name) && reader.U32(head.width) && reader.U32(head.height) &&
           reader.U32(reserved) && reader.U32(head.layerCount) && reader.U32(head.previewBytes) &&
           reader.Bytes(head.previewBytes, head.preview);
}

struct Layer {
    // Zero hides the layer; other values show it.
    std::uint32_t visible = 0;
    std::string_view pixels;
};

bool ReadLayer(Reader& reader, Layer& layer) {
    std::string_view name;
    std::uint32_t reserved = 0, byteCount = 0;
    return reader.String(name) && reader.U32(layer.visible) && reader.U32(reserved) && reader.U32(byteCount) &&
           reader.Bytes(byteCount, layer.pixels);
}

std::optional<SpriteDocument::ImageView> FromPreview(const DocumentHead& head) {
    if (!Usable(head.width, head.height, head.previewBytes)) return std::nullopt;
    return SpriteDocument::ImageView{head.width, head.height, head.preview};
}

// Walks version-3 documents to the first whose name matches; false when a
// field runs past the end of the file or nothing matches. With usableHeads,
// every head walked must also describe a usable image (the sheet loader's
// rule: one damaged document spoils the file for every name).
template <typename Match>
bool FindDocument(Reader& reader, const Match& matches, bool usableHeads, DocumentHead& head) {
    std::uint32_t count = 0;
    if (!reader.U32(count)) return false;
    for (std::uint32_t d = 0; d < count; ++d) {
        if (!ReadDocumentHead(reader, head)) return false;
        // Tested before the name, so a bad head ahead of the match fails the search, while one
        // after the match is not reached.
        if (usableHeads && !Usable(head.width, head.height, head.previewBytes)) return false;
        // Returning here leaves the cursor at the first layer of the matched document, where
        // ComposeLayers starts reading.
        if (matches(head.name)) return true;
        // The head gives no total size for the layers, so they must be read one by one to reach
        // the next document. A false, huge layerCount ends at the first failed read, since a layer
        // takes at least 16 bytes.
        for (std::uint32_t l = 0; l < head.layerCount; ++l) {
            Layer layer;
            if (!ReadLayer(reader, layer)) return false;
        }
    }
    return false;
}

bool SameName(std::string_view a, std::string_view b) { return a == b; }

// Only A to Z are folded; bytes outside ASCII must be identical.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The visible layers of the document whose head the reader has just passed,
// composited bottom first onto transparent black.
std::optional<SpriteDocument::OwnedImage> ComposeLayers(std::string_view file, Reader& reader,
                                                        const DocumentHead& head) {
    // The reader must stand just behind this head, as FindDocument leaves it. With no layers the
    // result is a fully transparent image.
    if (head.width == 0 || head.height == 0) return std::nullopt;
    const auto bytes = PixelBytes(head.width, head.height);
    // A canvas larger than the file's bytes cannot be backed by any layer.
    if (!bytes || *bytes > file.size()) return std::nullopt;
    SpriteDocument::OwnedImage image{head.width, head.height,
                                     std::vector<std::uint8_t>(static_cast<std::size_t>(*bytes), 0)};
    for (std::uint32_t l = 0; l < head.layerCount; ++l) {
        Layer layer;
        // The size test comes before the visibility test, so a hidden layer of the wrong size also
        // voids the image.
        if (!ReadLayer(reader, layer) || layer.pixels.size() != *bytes) return std::nullopt;
        if (layer.visible == 0) continue;
        compositeRgbaOver(image.pixels,
                          std::span(reinterpret_cast<const std::uint8_t*>(layer.pixels.data()), layer.pixels.size()));
    }
    return image;
}

// Copies the pixels so that the result can outlive the file buffer; an empty view stays empty.
std::optional<SpriteDocument::OwnedImage> Owned(const std::optional<SpriteDocument::ImageView>& view) {
    if (!view) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(view->pixels.data());
    return SpriteDocument::OwnedImage{view->width, view->height,
                                      std::vector<std::uint8_t>(data, data + view->pixels.size())};
}

// Version 2 by entry name: the first entry whose name matches decides.
template <typename Match>
std::optional<SpriteDocument::ImageView> NamedEntry(Reader& reader, const Match& matches) {
    std::uint32_t groups = 0;
    if (!reader.U32(groups)) return std::nullopt;
    for (std::uint32_t g = 0; g < groups; ++g) {
        std::string_view groupName;
        std::uint32_t entries = 0;
        if (!reader.String(groupName) || !reader.U32(entries)) return std::nullopt;
        for (std::uint32_t e = 0; e < entries; ++e) {
            Entry entry;
            if (!ReadEntry(reader, entry)) return std::nullopt;
            // Group names play no part: the search runs through the groups in file order, and a
            // match with a bad size returns no image.
            if (matches(entry.name)) return FromEntry(entry);
        }
    }
    return std::nullopt;
}

// Version 2: the first entry of the first group that has entries.
std::optional<Entry> FirstEntry(Reader& reader) {
    std::uint32_t count = 0;
    if (!reader.U32(count)) return std::nullopt;
    for (std::uint32_t g = 0; g < count; ++g) {
        std::string_view groupName;
        std::uint32_t entries = 0;
        if (!reader.String(groupName) || !reader.U32(entries)) return std::nullopt;
        if (entries == 0) continue;
        Entry entry;
        if (!ReadEntry(reader, entry)) return std::nullopt;
        return entry;
    }
    return std::nullopt;
}

// Low byte first whatever the byte order of the machine: 0x01020304 is written as 04 03 02 01.
void AppendU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

namespace SpriteDocument {

std::optional<ImageView> FirstImage(std::string_view file) {
    Reader reader(file);
    const auto version = ReadHeader(file, reader);
    if (!version) return std::nullopt;
    if (*version == 1) return Version1Image(file, reader);
    if (*version == 2) {
        const auto entry = FirstEntry(reader);
        return entry ? FromEntry(*entry) : std::nullopt;
    }
    std::uint32_t count = 0;
    DocumentHead head;
    // Reads just the first head, so damage in its layers or in later documents does not matter
    // here.
    if (!reader.U32(count) || count == 0 || !ReadDocumentHead(reader, head)) return std::nullopt;
    return FromPreview(head);
}

std::optional<ImageView> NamedImage(std::string_view file, std::string_view name) {
    Reader reader(file);
    const auto version = ReadHeader(file, reader);
    if (!version) return std::nullopt;
    const auto matches = [name](std::string_view stored) { return SameName(stored, name); };
    if (*version == 1) {
        if (name != kVersion1Name) return std::nullopt;
        return Version1Image(file, reader);
    }
    if (*version == 2) return NamedEntry(reader, matches);
    DocumentHead head;
    // Passing false accepts earlier documents with unusable previews, as long as their fields can
    // be walked; FromPreview then checks the match itself.
    if (!FindDocument(reader, matches, false, head)) return std::nullopt;
    return FromPreview(head);
}

std::optional<OwnedImage> CompositeDocument(std::string_view file, std::string_view name) {
    Reader reader(file);
    const auto version = ReadHeader(file, reader);
    DocumentHead head;
    const auto matches = [name](std::string_view stored) { return SameName(stored, name); };
    // An empty version also compares unequal to 3, so a bad header is turned away by the same
    // test.
    if (version != 3u || !FindDocument(reader, matches, false, head)) return std::nullopt;
    return ComposeLayers(file, reader, head);
}

std::optional<OwnedImage> SheetImage(std::string_view file, std::string_view name) {
    Reader reader(file);
    const auto version = ReadHeader(file, reader);
    if (!version) return std::nullopt;
    const auto matches = [name](std::string_view stored) { return SameNameIgnoringCase(stored, name); };
    if (*version == 1) {
        if (!matches(kVersion1Name)) return std::nullopt;
        return Owned(Version1Image(file, reader));
    }
    if (*version == 2) return Owned(NamedEntry(reader, matches));
    DocumentHead head;
    if (!FindDocument(reader, matches, true, head)) return std::nullopt;
    return ComposeLayers(file, reader, head);
}

std::optional<OwnedImage> LayeredImage(std::string_view file, std::string_view name) {
    Reader reader(file);
    const auto version = ReadHeader(file, reader);
    if (!version) return std::nullopt;
    // NamedImage starts again with its own reader, so the header already consumed here does no
    // harm.
    if (*version != 3) return Owned(NamedImage(file, name));
    const auto matches = [name](std::string_view stored) { return SameName(stored, name); };
    DocumentHead head;
    if (!FindDocument(reader, matches, true, head)) return std::nullopt;
    return ComposeLayers(file, reader, head);
}

std::optional<NamedOwnedImage> FirstSheetImage(std::string_view file) {
    Reader reader(file);
    const auto version = ReadHeader(file, reader);
    if (!version) return std::nullopt;
    if (*version == 1) {
        auto image = Owned(Version1Image(file, reader));
        if (!image) return std::nullopt;
        return NamedOwnedImage{std::string(kVersion1Name), std::move(*image)};
    }
    if (*version == 2) {
        const auto entry = FirstEntry(reader);
        if (!entry) return std::nullopt;
        // An unusable first entry gives no image; the entries behind it are not tried.
        auto image = Owned(FromEntry(*entry));
        if (!image) return std::nullopt;
        return NamedOwnedImage{std::string(entry->name), std::move(*image)};
    }
    // The first document, whatever its name, under the loader's head rule.
    DocumentHead head;
    // Matches at once, so the walk stops at the first document; a count of 0 still finds nothing.
    const auto any = [](std::string_view) { return true; };
    if (!FindDocument(reader, any, true, head)) return std::nullopt;
    auto image = ComposeLayers(file, reader, head);
    if (!image) return std::nullopt;
    return NamedOwnedImage{std::string(head.name), std::move(*image)};
}

std::optional<std::string> EncodeSingleImage(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
    if (width == 0 || height == 0) return std::nullopt;
    const auto bytes = PixelBytes(width, height);
    // The format stores the byte count in a uint32, which rules out 32768 by 32768: its 2^32 bytes
    // are one too many.
    if (!bytes || *bytes != rgba.size() || *bytes > UINT32_MAX) return std::nullopt;
    constexpr std::string_view kGroupName = "sprite";
    std::string out;
    // The 42 bytes are the magic, eight uint32 fields and the six letters of the group name. The
    // order of the appends below must match what FirstEntry and ReadEntry read.
    out.reserve(42 + rgba.size());
    out.append(kMagic);
    AppendU32(out, 2);
    AppendU32(out, 1);
    AppendU32(out, static_cast<std::uint32_t>(kGroupName.size()));
    out.append(kGroupName);
    AppendU32(out, 1);
    AppendU32(out, 0);  // empty entry name
    AppendU32(out, width);
    AppendU32(out, height);
    AppendU32(out, static_cast<std::uint32_t>(rgba.size()));
    out.append(rgba);
    return out;
}

}  // namespace SpriteDocument

void compositeRgbaOver(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source) {
    if (destination.size() != source.size() || source.size() < 4) return;
    for (std::size_t i = 0; i + 4 <= source.size(); i += 4) {
        const std::uint32_t a = source[i + 3];
        std::uint8_t* canvas = &destination[i];
        if (a == 0) continue;
        const std::uint32_t canvasAlpha = canvas[3];
        // An empty canvas pixel has no colour to mix and an opaque source hides what lies below,
        // so both cases copy the source.
        if (canvasAlpha == 0 || a == 255) {
            canvas[0] = source[i];
            canvas[1] = source[i + 1];
            canvas[2] = source[i + 2];
            canvas[3] = static_cast<std::uint8_t>(a == 255 ? 255 : a);
            continue;
        }
        // e is the canvas's contribution to coverage (scaled by 255); rounding by
        // +127 before each division keeps the integer result nearest.
        const std::uint32_t e = canvasAlpha * (255 - a);
        // Source alpha 128 over canvas alpha 255 gives e = 255 * 127 = 32385, and outA = 128 + 127
        // = 255. As a is at least 1 here, outA is not zero and can be divided by.
        const std::uint32_t outA = a + (e + 127) / 255;
        for (int c = 0; c < 3; ++c) {
            // Colours are stored without alpha multiplied in, hence the division by outA; adding
            // outA / 2 rounds it. With the alphas above, canvas 100 and source 200 give (127 +
            // 12700 + 25600) / 255 = 150.
            canvas[c] = static_cast<std::uint8_t>((outA / 2 + (e * canvas[c] + 127) / 255 + source[i + c] * a) / outA);
        }
        canvas[3] = static_cast<std::uint8_t>(outA);
    }
}

namespace Game {

// No magic and no byte count are written, so the uint32 limit of EncodeSingleImage does not apply.
// A 2 by 1 image packs to 16 bytes: 8 for the sizes and 8 of pixels.
std::optional<std::string> PackRgbaImage(std::uint32_t width, std::uint32_t height, std::string_view rgba) {
    if (width == 0 || height == 0) return std::nullopt;
    const auto bytes = PixelBytes(width, height);
    if (!bytes || *bytes != rgba.size()) return std::nullopt;
    std::string out;
    out.reserve(8 + rgba.size());
    AppendU32(out, width);
    AppendU32(out, height);
    out.append(rgba);
    return out;
}

}  // namespace Game
