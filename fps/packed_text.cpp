#include "fps/packed_text.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

namespace BrackwenFrameWork {

std::vector<std::string_view> SplitPackedText(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The C conversions need a terminated string and a view is not one; the
// engine never changes LC_NUMERIC from "C", so strtof reads "." as the point.
bool ParsePackedFloat(std::string_view field, float& out) {
    const std::string copy(field);
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(copy.c_str(), &end);
    if (end == copy.c_str() || errno == ERANGE || end != copy.c_str() + copy.size()) return false;
    out = value;
    return true;
}

bool ParsePackedInt64(std::string_view field, int64_t& out) {
    const std::string copy(field);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), &end, 10);
    if (end == copy.c_str() || errno == ERANGE || end != copy.c_str() + copy.size()) return false;
    out = static_cast<int64_t>(value);
    return true;
}

void AppendFloatField(std::string& out, float value) {
    // The widest value, -FLT_MAX, takes 47 characters.
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

}  // namespace BrackwenFrameWork
