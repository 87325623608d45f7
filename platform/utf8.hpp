// UTF-8 text to Unicode code points and back. Depends on nothing else.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A malformed sequence (a stray or missing continuation byte, an overlong
// form, a surrogate, a value past U+10FFFF) becomes U+FFFD.
std::u32string toCodePoints(std::string_view utf8);
std::string toUtf8(std::u32string_view text);

}  // namespace platform
