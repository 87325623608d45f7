/*
 * Checks how Font fills its glyph texture: which glyphs get a place, what coverage is stored
 * there, and what happens when a glyph has no room, is too large or cannot be loaded. Glyphs are
 * cached under character and size, and drawing, measuring or cacheGlyph brings them in on first
 * use. The tests read the map through glyphs(), the texture through texels() and the messages
 * through captured output, and compare them with known blocks, a second Font or FreeType's own
 * bitmaps. Failures are reported once per glyph, which the tests pin down by comparing the whole
 * error output.
 */
#include "engine/render/texture/glyph_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/error.hpp"
#include "engine/core/window.hpp"
#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "support/capture.hpp"
#include "support/font_fixture.hpp"
#include "support/font_system.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

// The fixture and the names it uses.
using namespace font_testing;

TEST_F(FontTest, BadBytesAreRefused) {
    const platform::Bytes fixture = platform::readFile(FONT_FIXTURE_DIR "/fixture.ttf");
    struct Case {
        platform::Bytes bytes;
        std::string message;
    };
    const Case cases[] = {
        // The table directory promises tables past the end of the bytes.
        {platform::Bytes(fixture.begin(), fixture.begin() + 200), "Unknown file format"},
        // Too short to hold any font header: FreeType's stream error.
        {platform::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'},
         "Error 85 while loading font file"},
    };
    for (const Case& c : cases) {
        try {
            // The constructor itself must throw. If it does not, ADD_FAILURE records that and the
            // loop goes on to the next case.
            const auto font = std::make_unique<Font>("Bad", c.bytes, 20, 16);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST_F(FontTest, EachSizeCachesItsOwnGlyphInTheSharedTexture) {
    const std::unique_ptr<Font> font = fixtureFont();
    font->setSize(10);
    font->draw(U"A", vec2(0, 0), white);
    font->setSize(20);
    font->draw(U"A", vec2(0, 100), white);
    font->setSize(10);
    font->draw(U"AA", vec2(0, 200), white);
    font->flush();

    // Three draws leave two entries, because the second visit to size 10 finds its glyph already
    // cached.
    ASSERT_EQ(font->glyphs().size(), 2u);
    const omath::vec4i small = font->glyphs().at({U'A', 10}).area;
    const omath::vec4i large = font->glyphs().at({U'A', 20}).area;
    EXPECT_EQ(small.z(), 5);
    EXPECT_EQ(small.w(), 7);
    EXPECT_EQ(large.z(), 9);
    EXPECT_EQ(large.w(), 14);
    // An area is x, y, width, height. Two areas are apart if one ends at or before the other
    // begins on either axis; touching edges are allowed.
    const bool apart = small.x() + small.z() <= large.x() || large.x() + large.z() <= small.x() ||
                       small.y() + small.w() <= large.y() || large.y() + large.w() <= small.y();
    EXPECT_TRUE(apart) << small << " and " << large;

    // Size 10: line height 13, a 5 × 7 block with bearing (0, 7), advance 6.
    const Pixels pixels = screen();
    EXPECT_EQ(pixels.ink(0, 0, width, 50), (Pixels::Box{0, 6, 5, 13}));
    EXPECT_EQ(pixels.ink(0, 50, width, 150), (Pixels::Box{1, 112, 10, 126}));
    // The second A starts at the advance of 6 and is 5 wide, so the ink ends at 11. The rows run
    // from 200 + 13 - 7 = 206 to 213.
    EXPECT_EQ(pixels.ink(0, 150, width, height), (Pixels::Box{0, 206, 11, 213}));
}

TEST_F(FontTest, AGlyphWithoutRoomIsReportedAndLeavesTheTextureAlone) {
    const std::unique_ptr<Font> font = fixtureFont(16);
    font->draw(U"A", vec2(96, 400), white);
    // Taken once the size 20 block is in place, so the later comparison shows that the failed
    // glyph did not write over it.
    const std::vector<std::uint8_t> before = texels(*font);

    // At size 21 the block is about 10 × 15: it would fit the empty texture,
    // but beside the 9 × 14 block at (0, 0) only 7 × 16 and 16 × 2 are free.
    font->setSize(21);
    // The text holds two A's but one message is expected: the glyph is cached without a place, so
    // the second A does not try again.
    const support::Captured logged = support::captureOutput([&] { font->draw(U"AA", vec2(0, 0), white); });
    EXPECT_EQ(logged.err,
              "[FontLoader] error: The glyph texture of [Fixture] (16 x 16) is full: U+0041 at "
              "size 21 is not drawn\n");
    EXPECT_EQ(texels(*font), before);
    const engine::Glyph& unplaced = font->glyphs().at({U'A', 21});
    EXPECT_EQ(unplaced.area.z(), 0);
    // It still advances the pen, so the rest of the text keeps its place.
    EXPECT_GT(unplaced.advance.x(), 12);
    EXPECT_EQ(font->measure(U"AA").x(), 2 * unplaced.advance.x());

    font->setSize(20);
    // The size 20 A has been pending since before the failure. It must still come out whole, and
    // the unplaced glyphs must add no ink.
    font->flush();
    expectOnly(screen(), {{97, 412, 106, 426}}, whitePixel);
}

TEST_F(FontTest, AGlyphLargerThanTheTextureIsReportedAndNotRendered) {
    // Reads the peak resident memory of the process in KiB from Linux's proc file system. Where
    // that file or entry does not exist it returns -1, and the memory check below is left out.
    const auto peakKiB = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            // The number is preceded by blanks, which stol skips, and it stops reading at the
            // unit.
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1L;
    };
    struct Case {
        std::unique_ptr<Font> font;
        char32_t character;
        const char* message;
    };
    // The first glyph is just too large for its texture. The second would take 19660 × 19660 bytes
    // at one byte per pixel, about 369 MiB, so rendering it before checking its size would show up
    // in the peak memory.
    Case cases[] = {
        {fixtureFont(8), U'A',
         "[FontLoader] error: The glyph texture of [Fixture] (8 x 8) is smaller than U+0041 at "
         "size 20 (9 x 14): it is not drawn\n"},
        {oddGlyphsFont(600, 256), U'H',
         "[FontLoader] error: The glyph texture of [Odd] (256 x 256) is smaller than U+0048 at "
         "size 600 (19660 x 19660): it is not drawn\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.message);
        const long peakBefore = peakKiB();
        const support::Captured logged = support::captureOutput([&] {
            // Two characters are measured and one advance is asked for, yet the glyph is reported
            // just once.
            EXPECT_EQ(c.font->measure(std::u32string(2, c.character)).x(),
                      2 * c.font->advance(c.character).x());
        });
        EXPECT_EQ(logged.err, c.message);
        if (peakBefore >= 0) {
            // The limit is 64 × 1024 KiB, or 64 MiB of growth, far below what the bitmap of the
            // large glyph would need.
            EXPECT_LT(peakKiB() - peakBefore, 64L << 10);
        }
        const engine::Glyph& glyph = c.font->glyphs().at({c.character, c.font->size()});
        EXPECT_EQ(glyph.area, omath::vec4i(0, 0, 0, 0));
        EXPECT_GT(glyph.advance.x(), 0);
        const std::vector<std::uint8_t> texture = texels(*c.font);
        // Counts zero texels: the whole texture must still be empty.
        EXPECT_EQ(std::count(texture.begin(), texture.end(), 0), static_cast<std::ptrdiff_t>(texture.size()));
    }
}

TEST_F(FontTest, EmbeddedBitmapsOfEveryDepthBecomeEightBitCoverage) {
    // As make_fixture_font.py paints them.
    const auto stored = [](int depth, int x, int y) {
        switch (depth) {
            case 1: return (x + y) % 3 == 0 ? 1 : 0;
            case 2: return (x + 2 * y) % 4;
            case 4: return (3 * x + 5 * y) % 16;
            default: return 30 * x + 90 * y + 7;
        }
    };
    struct Case {
        int size, depth, width, rows;
    };
    // Each size selects a bitmap of another depth. At the depths below 8 the rows end inside a
    // byte: 11 pixels of 1 bit, 13 of 2 bits (26 bits) and 7 of 4 bits (28 bits), so unpacking has
    // to start each row afresh.
    const Case cases[] = {{8, 1, 11, 3}, {9, 2, 13, 3}, {11, 4, 7, 3}, {12, 8, 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits at size " << c.size);
        const std::unique_ptr<Font> font = oddGlyphsFont(c.size, 32);
        ASSERT_TRUE(font->cacheGlyph('A'));
        const engine::Glyph& glyph = font->glyphs().at({U'A', c.size});
        ASSERT_EQ(glyph.area, omath::vec4i(0, 0, c.width, c.rows));
        EXPECT_EQ(glyph.bearing, vec2(1, static_cast<float>(c.rows)));
        const std::vector<std::uint8_t> texture = texels(*font);
        // The largest value the depth can hold, which must become 255. At 2 bits top is 3, so a
        // stored 2 becomes 2 * 255 / 3 = 170; at 8 bits the values stay as they are.
        const int top = c.depth == 8 ? 255 : (1 << c.depth) - 1;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const bool inside = x < c.width && y < c.rows;
                // Texels outside the glyph must be zero, so padding bits at the end of a row must
                // not leak into the texture.
                const int expected = inside ? stored(c.depth, x, y) * 255 / top : 0;
                ASSERT_EQ(texture[static_cast<std::size_t>(y * 32 + x)], expected)
                    << "at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(FontTest, ATextRunCachesAsOneGlyphAtATimeWould) {
    const std::span<const std::uint8_t> data = engine::embeddedFontData();
    // Both fonts get the same name, size and texture, so that their error messages can be compared
    // word for word.
    Font runs("Text", data, 20, 128);
    Font single("Text", data, 20, 128);
    struct Run {
        int size;
        std::u32string text;
    };
    // Sizes return later in the list, so a run mixes glyphs that are already cached with new ones.
    const Run texts[] = {
        {20, U"The lanterns are lit."},
        {14, U"Where now?\nThe library, or the garden."},
        {20, U"QUICK brown fox, jumps over: the lazy dog!"},
        {28, U"Mira & Theo"},
        {11, U"0123456789 abcdefghijklmnopqrstuvwxyz"},
        {20, U"こんにちは、世界。"},
        {28, U"ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    };
    std::vector<std::pair<int, char32_t>> order;
    const support::Captured ranLogs = support::captureOutput([&] {
        for (const Run& run : texts) {
            runs.setSize(run.size);
            runs.draw(run.text, vec2(0, 0), white);
            runs.flush();
            for (const char32_t c : run.text) {
                if (c == U'\n') continue;
                const std::pair<int, char32_t> key(run.size, c);
                // Records each pair of size and character at its first appearance. Places depend
                // on the order of packing, so the other font must cache in exactly this order.
                if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
            }
        }
    });
    const support::Captured singleLogs = support::captureOutput([&] {
        for (const auto& [size, c] : order) {
            single.setSize(size);
            single.cacheGlyph(c);
        }
    });
    // Without a full texture the test would never compare how the two ways handle glyphs that find
    // no place.
    EXPECT_NE(ranLogs.err.find("is full"), std::string::npos) << "the texture never filled";
    EXPECT_EQ(ranLogs.err, singleLogs.err);
    ASSERT_EQ(runs.glyphs().size(), single.glyphs().size());
    for (const auto& [key, glyph] : single.glyphs()) {
        EXPECT_EQ(runs.glyphs().at(key).area, glyph.area)
            << platform::toUtf8(std::u32string(1, key.character)) << " at " << key.size;
    }
    EXPECT_EQ(texels(runs), texels(single));
}

TEST_F(FontTest, OutlineGlyphsMatchFreeTypesRendering) {
    const std::span<const std::uint8_t> data = engine::embeddedFontData();
    const platform::FreeTypeApi& ft = platform::ft();
    FT_Face face = nullptr;
    // FreeType reads from this memory for as long as the face is open and makes no copy, so the
    // bytes must outlive the face.
    ASSERT_EQ(ft.FT_New_Memory_Face(engine::freeTypeLibrary(), data.data(), static_cast<FT_Long>(data.size()),
                                    0, &face),
              0);
    const engine::FreeTypeFace owner(face);
    ft.FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const std::u32string text = U"Ag@%Wj~|{ 1;こ世";
    for (const int size : {9, 14, 40}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        Font font("Text", data, size, 256);
        // Measuring is enough to render the glyphs into the texture; nothing has to be drawn.
        font.measure(text);
        const std::vector<std::uint8_t> texture = texels(font);
        // A height of 0 tells FreeType to use the width for both.
        ft.FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(size), 0);
        for (const char32_t c : text) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
            // FreeType renders into the face's single glyph slot, so each bitmap has to be
            // compared before the next load replaces it.
            ASSERT_EQ(ft.FT_Load_Glyph(face, ft.FT_Get_Char_Index(face, c), FT_LOAD_RENDER), 0);
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            const engine::Glyph& glyph = font.glyphs().at({c, size});
            ASSERT_EQ(glyph.area.z(), static_cast<int>(bitmap.width));
            ASSERT_EQ(glyph.area.w(), static_cast<int>(bitmap.rows));
            EXPECT_EQ(glyph.bearing, vec2(static_cast<float>(face->glyph->bitmap_left),
                                          static_cast<float>(face->glyph->bitmap_top)));
            // Mismatches are counted so that a bad glyph gives one failure instead of one per
            // pixel.
            int wrong = 0;
            for (int y = 0; y < glyph.area.w(); ++y) {
                for (int x = 0; x < glyph.area.z(); ++x) {
                    const std::size_t at =
                        static_cast<std::size_t>((glyph.area.y() + y) * 256 + glyph.area.x() + x);
                    // Rows of FreeType's bitmap are pitch bytes apart, which can be more than the
                    // width; the texture's rows are 256 apart.
                    wrong += texture[at] != bitmap.buffer[y * bitmap.pitch + x];
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(FontTest, AGlyphFreeTypeCannotLoadIsNotCached) {
    const std::unique_ptr<Font> font = fixtureFont();
    // The glyph slot now holds A's bitmap, which B must not inherit.
    ASSERT_TRUE(font->cacheGlyph('A'));
    const support::Captured logged = support::captureOutput([&] {
        EXPECT_FALSE(font->cacheGlyph('B'));
        EXPECT_FALSE(font->cacheGlyph('B'));
    });
    // B is asked for twice but reported once, although it has no entry in glyphs(). A glyph
    // without room differs: it does get an entry, with an empty area.
    EXPECT_EQ(logged.err,
              "[FontLoader] error: [Fixture] cannot load the glyph of U+0042 at size 20 "
              "(FreeType error 20)\n");
    EXPECT_EQ(font->glyphs().count({U'B', 20}), 0u);

    // Measuring passes over B and counts only A's 12, whereas asking for B's advance directly
    // throws.
    EXPECT_EQ(font->measure(U"AB"), vec2(12, fixtureLineHeight));
    try {
        font->advance('B');
        ADD_FAILURE() << "advance of B did not throw";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(std::string(error.what()), "Could not find glyph for character B");
    }
    font->draw(U"ABA", vec2(96, 400), white);
    font->drawGlyph('B', vec2(300, 300), vec2(0, 0), 0, white);
    font->flush();
    // The second A stands 12 to the right of the first, as if B were not in the text, and the
    // single B at (300, 300) leaves no ink.
    expectOnly(screen(), {{97, 412, 106, 426}, {109, 412, 118, 426}}, whitePixel);
}

TEST_F(FontTest, KanaAndKanjiAreCachedOncePerCharacter) {
    Font& font = engine::defaultFont();
    font.setSize(20);
    const std::size_t before = font.glyphs().size();
    const std::u32string text = U"こんにちは、世界。こんにちは";
    font.draw(text, vec2(10, 10), white);
    font.flush();
    // The text has 14 characters but nine different ones, since the greeting is repeated. The
    // growth is counted because the default font may already hold other glyphs.
    EXPECT_EQ(font.glyphs().size(), before + 9);
    const omath::vec4i area = font.glyphs().at({U'世', 20}).area;
    EXPECT_GT(area.z(), 10);
    EXPECT_GT(area.w(), 10);
    const Pixels::Box ink = screen().ink();
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 10 + static_cast<int>(font.measure(text).x()));
}

}  // namespace
