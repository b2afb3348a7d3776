#include "core/utf8_text.h"

#include <cstddef>
#include <cstdint>

namespace vh::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length a lead byte announces, with the range its second byte must lie
// in: narrower than 80..BF where that keeps out overlong forms (E0, F0),
// surrogates (ED) and code points above U+10FFFF (F4). 0 for a byte that
// never begins a character.
struct Lead {
    size_t length;
    uint8_t low, high;
};

Lead LeadOf(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

void AppendValidUtf8(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            out += text[i++];
            continue;
        }
        const Lead lead = LeadOf(b);
        if (lead.length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        // Take bytes while they can continue the character; stop at the
        // first that cannot, which then starts over on its own.
        size_t n = 1;
        while (n < lead.length && i + n < text.size()) {
            const auto c = static_cast<uint8_t>(text[i + n]);
            const bool fits = n == 1 ? (c >= lead.low && c <= lead.high) : (c >= 0x80 && c <= 0xBF);
            if (!fits) break;
            ++n;
        }
        if (n == lead.length)
            out.append(text.substr(i, n));
        else
            out += kReplacement;
        i += n;
    }
}

}  // namespace vh::core
