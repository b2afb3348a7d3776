#pragma once
// PNG decoding through libpng, straight into the pixel block the decoded
// image keeps. Internal to the platform layer; texture_files uses it.

#include <cstdint>
#include <span>

#include "platform/texture_files.h"

namespace vh::platform {

// True when the bytes start with the eight-byte PNG signature.
[[nodiscard]] bool LooksLikePng(std::span<const uint8_t> bytes);

// Decodes to RGBA8: palettes and grey expanded, transparency keys turned into
// alpha, 16-bit samples cut to their high byte, no alpha channel giving 255;
// no gamma or colour-space conversion. Refused before any pixel memory is
// taken when either edge is 0, above maxEdge (maxEdge <= 0: no limit) or
// above 2^24, or when the file is too short to hold the declared picture
// (deflate expands at most 1032-fold). False for every file the library
// reports as broken, a damaged critical chunk among them.
[[nodiscard]] bool DecodePngBytes(std::span<const uint8_t> bytes, int maxEdge, DecodedImage* out);

}  // namespace vh::platform
