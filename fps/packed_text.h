#pragma once
// Records that scripts hand to the first-person module as one line of text,
// fields joined by "|": splitting them and reading single fields strictly.
// A field that does not read as a whole is refused, never guessed at.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BrackwenFrameWork {

// The runs between separators, empty ones included: k separators always give
// k + 1 pieces, so "" is one empty piece and "|" two. The pieces view text.
std::vector<std::string_view> SplitPackedText(std::string_view text, char separator);

// strtof in the C locale (leading white space, exponents, "inf"/"nan" words,
// hexadecimal floats); found only when the whole field is used and the value
// is within range of a float.
bool ParsePackedFloat(std::string_view field, float& out);

// strtoll in base 10 with the same whole-field and range rules.
bool ParsePackedInt64(std::string_view field, int64_t& out);

// Appends the value as "%f" writes it in the C locale (six decimals; "inf",
// "-inf", "nan" for the values without digits).
void AppendFloatField(std::string& out, float value);

}  // namespace BrackwenFrameWork
