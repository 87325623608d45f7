/*
 * Converts between UTF-8 and code points. Decoding never fails: each pass of its loop consumes at
 * least one byte and yields exactly one code point, a replacement where the bytes are malformed.
 */
#include "platform/utf8.hpp"

namespace platform {

std::u32string toCodePoints(std::string_view utf8) {
    static constexpr char32_t replacement = 0xFFFD;
    std::u32string text;
    text.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t code = 0;
        // The least value that needs this length; anything below it is an overlong form. E0 80 80
        // decodes to 0, under 0x800, and is refused.
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            code = lead & 0x1Fu;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            code = lead & 0x0Fu;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            code = lead & 0x07u;
            smallest = 0x10000;
        }
        // A byte that cannot lead leaves length at 0, skips the loop and is consumed alone.
        std::size_t taken = 1;
        while (length > 1 && taken < length && i + taken < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + taken]);
            if ((next & 0xC0u) != 0x80u) break;
            code = code << 6 | (next & 0x3Fu);
            ++taken;
        }
        const bool valid = length != 0 && taken == length && code >= smallest && code <= 0x10FFFF &&
                           (code < 0xD800 || code > 0xDFFF);
        text.push_back(valid ? code : replacement);
        // A broken sequence gives up only the bytes that fitted: E2 82 41 becomes U+FFFD, and
        // decoding resumes at 41, which stays an A.
        i += valid ? length : taken;
    }
    return text;
}

std::string toUtf8(std::u32string_view text) {
    std::string utf8;
    for (const char32_t code : text) {
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | code >> 6);
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // For U+20AC the three bytes are E0 | 2, 80 | 02 and 80 | 2C, that is E2 82 AC.
            utf8 += static_cast<char>(0xE0 | code >> 12);
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | code >> 18);
            utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

}  // namespace platform
