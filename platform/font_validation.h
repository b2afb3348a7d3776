#pragma once
// Checks a TrueType file before stb_truetype reads it. stb_truetype trusts
// every offset, count and index in the file, so a malformed font makes it
// read out of bounds, recurse without end or search for ever. Everything the
// engine's font load makes it read is checked here against the file's bytes:
// the table directory, the tables it uses, the character maps it may pick,
// and every glyph's outline.

#include <cstdint>
#include <span>
#include <string>

namespace vh::platform {

// True when the first font of the file (a single font or the first of a
// collection) can be read safely; otherwise false with the reason in *why.
// Fonts with CFF outlines (no "glyf" table) are refused.
[[nodiscard]] bool ValidateTrueTypeFont(std::span<const uint8_t> file, std::string* why);

}  // namespace vh::platform
