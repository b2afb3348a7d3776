#pragma once
// JPEG decoding through libjpeg-turbo, straight into the pixel block the
// decoded image keeps. Internal to the platform layer; texture_files uses it.

#include <cstdint>
#include <span>

#include "platform/texture_files.h"

namespace vh::platform {

// True when the bytes start with a JPEG start-of-image marker.
[[nodiscard]] bool LooksLikeJpeg(std::span<const uint8_t> bytes);

// Decodes to RGBA8 (alpha 255). Refused before any pixel memory is taken when
// either edge is 0 or above maxEdge (maxEdge <= 0: no limit). False for every
// file the library reports as broken, a scan that names a Huffman table the
// file never defines among them.
[[nodiscard]] bool DecodeJpegBytes(std::span<const uint8_t> bytes, int maxEdge, DecodedImage* out);

}  // namespace vh::platform
