#include "ombrel/core/lowercase.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LowerCase, MapsEveryScriptOneCodePointToOne) {
    EXPECT_EQ(ombrel::toLowerSimple("Mouth:: Shape"), "mouth:: shape");
    // Latin-1, Greek, Cyrillic, a title-case digraph, fullwidth, Deseret.
    EXPECT_EQ(ombrel::toLowerSimple("ÅÉÞ ΣΑΣ ЖЁ Ǆ Ａ 𐐀"), "åéþ σασ жё ǆ ａ 𐐨");
    // The dotted capital I has a two-code-point full mapping; the simple one is i.
    EXPECT_EQ(ombrel::toLowerSimple("İ"), "i");
    // Letters that have no lower case, and ß, stay.
    EXPECT_EQ(ombrel::toLowerSimple("ß ǅ ×"), "ß ǆ ×");
}

TEST(LowerCase, CopiesBytesThatAreNotUtf8) {
    const std::string broken = "A\xC3 \xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80 Z\xE2\x82";
    EXPECT_EQ(ombrel::toLowerSimple(broken), "a\xC3 \xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80 z\xE2\x82");
}

}  // namespace
