#pragma once
// One position or velocity as one line of text, "x|y|z": how the script
// modules hand vectors to scripts and read positions back from them.

#include <string>
#include <string_view>

#include "core/vec3.h"

namespace BrackwenFrameWork {

// Fixed notation, six decimals, C locale: (1, -0.5, 0) -> "1.000000|-0.500000|0.000000".
std::string FormatVec3Text(float x, float y, float z);

// Exactly three numbers joined by two bars, each optionally surrounded by
// blanks (space, tab, line feed, carriage return).
bool ParseVec3Text(std::string_view text, Vec3& out);

// The whole text, trimmed of blanks, must be one float within range; accepts
// what std::from_chars accepts and, failing that, what strtof accepts (a
// leading "+", hexadecimal floats).
bool ParseTrimmedFloat(std::string_view text, float& out);

}  // namespace BrackwenFrameWork
