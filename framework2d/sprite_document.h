#pragma once
// VHSP sprite documents: little-endian files of RGBA images. Version 1 holds
// one image (named "Doc"), version 2 named images in named groups, version 3
// named documents, each a stack of layers with a ready-made preview. The
// engine writes only version 2.
//
// The readers work on the whole file in memory and test every length, count
// and offset against the bytes left before using it: a damaged or truncated
// document never yields part of an image. They do not log; callers decide.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace SpriteDocument {

inline constexpr std::string_view kMagic = "VHSP";
// The one image name of a version-1 document.
inline constexpr std::string_view kVersion1Name = "Doc";

// An image inside a document's bytes; pixels views the file buffer.
struct ImageView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string_view pixels;  // width * height * 4 bytes, RGBA rows, top first
};

struct OwnedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Version 1: the image; version 2: the first entry of the first group that
// has entries; version 3: the first document's preview.
[[nodiscard]] std::optional<ImageView> FirstImage(std::string_view file);

// Version 1: the image, only for the name "Doc"; version 2: the first entry
// with the name; version 3: the preview of the first document with the name.
// The first match decides: an unusable match is no image, not a reason to
// look further.
[[nodiscard]] std::optional<ImageView> NamedImage(std::string_view file, std::string_view name);

// Version 3 only: the visible layers of the first document with the name,
// composited bottom first onto transparent black. No image when a layer's
// size is not the document's.
[[nodiscard]] std::optional<OwnedImage> CompositeDocument(std::string_view file, std::string_view name);

// The sprite sheet loader's rules. Names are compared without regard to ASCII
// letter case. Version 1: the image, for the name "Doc"; version 2: the first
// entry with the name decides; version 3: every document walked must have a
// usable head (nonzero size, preview of width * height * 4 bytes), and the
// first with the name gives the composite of its visible layers, not its
// preview.
[[nodiscard]] std::optional<OwnedImage> SheetImage(std::string_view file, std::string_view name);

// The script UI's rule, names compared byte for byte. Version 1: the image,
// for the name "Doc"; version 2: the first entry with the name decides;
// version 3: every document walked must have a usable head, and the first
// with the name gives the composite of its visible layers (a document
// without layers gives a transparent image), never its preview.
[[nodiscard]] std::optional<OwnedImage> LayeredImage(std::string_view file, std::string_view name);

struct NamedOwnedImage {
    std::string name;  // as stored ("Doc" for version 1)
    OwnedImage image;
};
// The loader's first image: version 1 the image, version 2 the first entry of
// the first group with entries, version 3 the first document composed.
[[nodiscard]] std::optional<NamedOwnedImage> FirstSheetImage(std::string_view file);

// The version-2 file holding one image in a group "sprite" under an empty
// entry name. Empty when width or height is 0 or the pixel count is wrong.
[[nodiscard]] std::optional<std::string> EncodeSingleImage(std::uint32_t width, std::uint32_t height,
                                                           std::string_view rgba);

}  // namespace SpriteDocument

// Source-over in integers, pixel by pixel: the layer rule of version-3
// documents. Changes nothing when the blocks differ in length or are shorter
// than one pixel.
void compositeRgbaOver(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source);

namespace Game {

// The packed RGBA image: uint32 width and height, then the block. Empty when
// either size is 0 or the block is not width * height * 4 bytes.
[[nodiscard]] std::optional<std::string> PackRgbaImage(std::uint32_t width, std::uint32_t height,
                                                       std::string_view rgba);

}  // namespace Game
