#pragma once
// Case folding for names in content: ASCII letters only, the same in every
// locale, so a file name or keyword compares the same wherever the game runs.

#include <string>
#include <string_view>

namespace vh::core {

[[nodiscard]] inline std::string ToLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// False when the text is shorter than the affix.
[[nodiscard]] inline bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           ToLowerAscii(text.substr(text.size() - suffix.size())) == ToLowerAscii(suffix);
}
[[nodiscard]] inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ToLowerAscii(text.substr(0, prefix.size())) == ToLowerAscii(prefix);
}

}  // namespace vh::core
