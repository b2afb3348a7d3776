#pragma once
// Text from outside (scripts, files) made well-formed UTF-8 before it goes
// where only valid UTF-8 may go, such as a JSON string.

#include <string>
#include <string_view>

namespace vh::core {

// Appends text to out with every ill-formed sequence replaced by U+FFFD, one
// for each maximal part of a sequence that could have begun a character (so
// a truncated sequence gives one, a stray byte one each). Overlong forms,
// surrogates and code points above U+10FFFF are ill-formed; every valid
// character is copied unchanged.
void AppendValidUtf8(std::string_view text, std::string& out);

[[nodiscard]] inline std::string ValidUtf8(std::string_view text) {
    std::string out;
    AppendValidUtf8(text, out);
    return out;
}

}  // namespace vh::core
