/*
 * Turns three floats into one line of text and reads such a line back. Reading cuts the text at
 * its first two bars and passes each part through the number reader, which trims blanks, tries
 * std::from_chars and then falls back on strtof. Results are stored only on full success, so a
 * refused text leaves the caller's value alone.
 */
#include "fps/vector_text.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace BrackwenFrameWork {

std::string FormatVec3Text(float x, float y, float z) {
    std::ostringstream out;
    // A global locale with grouping or a decimal comma would otherwise change the digits, such as
    // "1,234.500000" for 1234.5.
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(6);
    out << x << '|' << y << '|' << z;
    return out.str();
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool ParseTrimmedFloat(std::string_view text, float& out) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return false;

    float value = 0.0f;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // "0x10" gets here with only "0" read, so ptr is short of last and strtof below gives 16.
    if (ec == std::errc() && ptr == last) {
        out = value;
        return true;
    }

    // strtof needs a terminated string and reads the C locale's decimal point;
    // the engine never changes LC_NUMERIC from "C".
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(copy.c_str(), &end);
    if (end == copy.c_str() || errno == ERANGE) return false;
    if (end != copy.c_str() + copy.size()) return false;
    out = parsed;
    return true;
}

bool ParseVec3Text(std::string_view text, Vec3& out) {
    if (text.empty()) return false;
    const size_t first = text.find('|');
    if (first == std::string_view::npos || first + 1 == text.size()) return false;
    const size_t second = text.find('|', first + 1);
    if (second == std::string_view::npos) return false;
    Vec3 v{};
    if (!ParseTrimmedFloat(text.substr(0, first), v.x)) return false;
    if (!ParseTrimmedFloat(text.substr(first + 1, second - first - 1), v.y)) return false;
    // A third bar stays in this last part and makes it fail: "1|2|3|4" leaves "3|4".
    if (!ParseTrimmedFloat(text.substr(second + 1), v.z)) return false;
    out = v;
    return true;
}

}  // namespace BrackwenFrameWork
