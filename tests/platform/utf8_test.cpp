/*
 * Compares platform::toCodePoints with expected code points for valid and malformed UTF-8, then
 * checks platform::toUtf8 by a round trip.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePoints, Utf8DecodesAndMalformedBytesBecomeReplacements) {
    struct Case {
        std::string utf8;
        std::u32string codePoints;
    };
    // Some literals are split because a hex escape would swallow a following e, b or A. A cut
    // sequence yields one replacement and keeps the next character, while C0 AF yields two.
    const Case cases[] = {
        {"", U""},
        {"Game", U"Game"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         U"Grüße"},
        {"\xE4\xB8\x96\xE7\x95\x8C", U"世界"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"a\xFF"
         "b",
         U"a\uFFFDb"},
        {"\xC3", U"\uFFFD"},
        {"\xE4\xB8"
         "A",
         U"\uFFFDA"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", U"\uFFFD"},
        {"\xF4\x90\x80\x80", U"\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::toCodePoints(c.utf8), c.codePoints) << testing::PrintToString(c.utf8);
    }
    const std::u32string text = U"v. 0.1 \u00E9\u4E16\U0001F600";
    EXPECT_EQ(platform::toCodePoints(platform::toUtf8(text)), text);
}

}  // namespace
