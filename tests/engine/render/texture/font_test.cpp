/*
 * Draws text with Font, reads the picture back through screen() and compares it with boxes of
 * expected ink, alongside the metrics, advances and quad counts that Font reports. Drawing only
 * queues quads in a batch, so a test flushes before it reads the picture, unless a full batch or
 * another font's text forces the drawing earlier. The fixture font has solid block glyphs of known
 * size, which allows exact boxes, while the embedded font's text is checked through bounds and
 * sums. Boxes are left, top, right, bottom, with the right and bottom edges just outside the ink.
 */
#include "engine/render/texture/font.hpp"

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

TEST_F(FontTest, TheEmbeddedFontIsTheDefaultUnderMurecho) {
    const std::span<const std::uint8_t> data = engine::embeddedFontData();
    ASSERT_EQ(data.size(), 1564868u);
    // OTTO is the tag that opens an OpenType font with CFF outlines.
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "OTTO");

    Font& font = engine::defaultFont();
    // Compares addresses: the lookup must hand out the very object that is the default, not an
    // equal copy. The key it is found under differs from the name the font itself reports.
    EXPECT_EQ(engine::findFont("Murecho"), &font);
    EXPECT_EQ(engine::defaultFontName(), "Murecho");
    EXPECT_EQ(font.name(), "Murecho Medium");
    EXPECT_TRUE(font.hasVerticalMetrics());
    EXPECT_EQ(font.texture().width(), 4096);
    EXPECT_EQ(font.texture().format(), static_cast<GLenum>(GL_RED));
    EXPECT_EQ(font.metrics(), vec2(10, embeddedLineHeight10));
}

TEST_F(FontTest, LoadingLogsTheSizeAndAMissingVerticalMetricsWarning) {
    // Declared outside the lambda so that the font outlives the capture and can still be asked
    // about its metrics.
    std::unique_ptr<Font> fixture;
    const support::Captured logged = support::captureOutput([&] {
        engine::addFont("Copy", "Murecho Copy", engine::embeddedFontData(), 10, 64);
        fixture = fixtureFont();
    });
    // The warning arrives in the same stream as the info lines, so the error stream stays empty.
    EXPECT_EQ(logged.err, "");
    EXPECT_EQ(logged.out,
              "[FontLoader] info: Loading [Murecho Copy] from memory with size 1564868\n"
              "[FontLoader] info: Loading [Fixture] from memory with size 516\n"
              "[FontLoader] warning: [Fixture] does not have vertical font metrics! Font "
              "metrics will be estimated, this may be innacurate.\n");
    EXPECT_FALSE(fixture->hasVerticalMetrics());
}

TEST_F(FontTest, LineHeightIsTheFacesLineSpacingAtEachSize) {
    Font& embedded = engine::defaultFont();
    const std::unique_ptr<Font> fixture = fixtureFont();
    struct Case {
        Font* font;
        int size;
        int lineHeight;
    };
    // The fixture's line height is 1.3 times its size: 13 at 10, 52 at 40 and 26 at 20. One font
    // object goes through 10, 40 and back to 20, so a height left over from an earlier size would
    // show.
    const Case cases[] = {
        {&embedded, 20, embeddedLineHeight20},
        {&embedded, 10, embeddedLineHeight10},
        {fixture.get(), 10, 13},
        {fixture.get(), 40, 52},
        {fixture.get(), 20, fixtureLineHeight},
    };
    for (const Case& c : cases) {
        c.font->setSize(c.size);
        EXPECT_EQ(c.font->size(), c.size);
        const vec2 expected(static_cast<float>(c.size), static_cast<float>(c.lineHeight));
        EXPECT_EQ(c.font->metrics(), expected) << c.font->name() << " at " << c.size;
    }
}

TEST_F(FontTest, MeasureTakesTheWidestLineAndOneLineHeightPerLine) {
    const std::unique_ptr<Font> font = fixtureFont();
    const float line = fixtureLineHeight;
    struct Case {
        std::u32string text;
        vec2 size;
    };
    // At size 20 A advances 12, the space 6 and Z 10, so "A A" is 12 + 6 + 12 = 30 wide. The
    // height counts the line breaks plus one: empty text is still one line high, and a trailing
    // break opens another line.
    const Case cases[] = {
        {U"", vec2(0, line)},           {U"A", vec2(12, line)},
        {U"AA\nA", vec2(24, 2 * line)}, {U"A\nAAA", vec2(36, 2 * line)},
        {U"A\n", vec2(12, 2 * line)},   {U"\n\n", vec2(0, 3 * line)},
        {U"A A", vec2(30, line)},       {U"Z", vec2(10, line)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font->measure(c.text), c.size) << platform::toUtf8(c.text);
    }

    Font& embedded = engine::defaultFont();
    embedded.setSize(20);
    const auto advance = [&](char32_t c) { return embedded.advance(c).x(); };
    // The expected width is a plain sum of advances, with nothing added or taken away between
    // neighbouring characters.
    const float first = advance('a') + advance('b');
    const float second = advance('c') + advance('d') + advance('e');
    EXPECT_EQ(embedded.measure(U"ab\ncde"), vec2(std::max(first, second), 2 * embeddedLineHeight20));
    EXPECT_EQ(embedded.advance('\n'), vec2(0, 0));
}

TEST_F(FontTest, GlyphsLandAtThePenBelowTheirLineBoxTop) {
    struct Case {
        std::u32string text;
        vec2 position;
        std::vector<Box> ink;
    };
    // The position is the top left of the line box and the baseline lies one line height below it,
    // at 400 + 26 = 426. A is 9 × 14 with a left bearing of 1, so it inks x 97 to 106 and y 412 to
    // 426. In "A A" the second A starts at 96 + 12 + 6 = 114 and inks from 115.
    const Case cases[] = {
        {U"A", vec2(96, 400), {{97, 412, 106, 426}}},
        {U"A\nA", vec2(96, 400), {{97, 412, 106, 426}, {97, 438, 106, 452}}},
        {U"A A", vec2(96, 400), {{97, 412, 106, 426}, {115, 412, 124, 426}}},
        {U"AA", vec2(0, 0), {{1, 12, 10, 26}, {13, 12, 22, 26}}},
        {U"Z", vec2(96, 400), {{98, 416, 104, 426}}},
        {U" ", vec2(96, 400), {}},
    };
    const std::unique_ptr<Font> font = fixtureFont();
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.text));
        // Flushed text stays in the picture, so ink from the previous case would make expectOnly
        // fail.
        testing_support::clearToBlack();
        font->draw(c.text, c.position, white);
        font->flush();
        expectOnly(screen(), c.ink, whitePixel);
    }
    // A space is cached like other glyphs, with an empty area but a real advance: it draws nothing
    // and still moves the pen.
    const engine::Glyph& space = font->glyphs().at({U' ', 20});
    EXPECT_EQ(space.area.z(), 0);
    EXPECT_EQ(space.area.w(), 0);
    EXPECT_EQ(space.advance, vec2(6, 0));
}

TEST_F(FontTest, ARotatedGlyphTurnsAboutItsOrigin) {
    const std::unique_ptr<Font> font = fixtureFont();
    // The 9 × 14 block's point (5, 7) lands on (201, 212); a quarter turn
    // makes it 14 wide and 9 high around that point.
    font->drawGlyph('A', vec2(200, 200), vec2(5, 7), std::numbers::pi_v<float> / 2, white);
    font->flush();
    // The turning point is 5 from the block's left edge and 4 from its right. After the turn the 5
    // lies above it and the 4 below, 212 - 5 = 207 and 212 + 4 = 216, so the turn is clockwise on
    // the screen.
    expectOnly(screen(), {{194, 207, 208, 216}}, whitePixel);
}

TEST_F(FontTest, AnOutlineIsFourShiftedCopiesUnderTheGlyph) {
    const std::unique_ptr<Font> font = fixtureFont();
    font->drawWithOutline(U"A", vec2(96, 400), white, red);
    EXPECT_EQ(font->pendingQuads(), 5u);
    font->flush();
    EXPECT_EQ(font->pendingQuads(), 0u);

    const Pixels pixels = screen();
    const Box fill{97, 412, 106, 426};
    // The parts of the four copies that the fill leaves visible: one-pixel strips to the left,
    // right, top and bottom. The copies are not shifted diagonally, so corner pixels such as (96,
    // 411) stay black.
    const std::vector<Box> outline = {
        {96, 412, 97, 426}, {106, 412, 107, 426}, {97, 411, 106, 412}, {97, 426, 106, 427}};
    for (int y = 400; y < 440; ++y) {
        for (int x = 80; x < 120; ++x) {
            bool inOutline = false;
            for (const Box& box : outline) inOutline = inOutline || box.contains(x, y);
            const Rgba expected = fill.contains(x, y) ? whitePixel
                                  : inOutline         ? redPixel
                                                      : Rgba{0, 0, 0, 255};
            ASSERT_EQ(pixels.at(x, y), expected) << "at (" << x << ", " << y << ")";
        }
    }

    // Two glyphs at five quads each make 10, as the line break adds none; the plain draw below
    // then adds one.
    font->drawWithOutline(U"A\nA", vec2(0, 0), white, red);
    EXPECT_EQ(font->pendingQuads(), 10u);
    font->draw(U"A", vec2(0, 0), white, red);
    EXPECT_EQ(font->pendingQuads(), 11u);
}

TEST_F(FontTest, TheQuadAfterTenThousandFirstDrawsThePendingOnes) {
    const std::unique_ptr<Font> font = fixtureFont();
    // Queues one quad less than the batch holds, so that the green one fills it exactly. A full
    // batch is still only pending, which the empty screen confirms.
    for (std::size_t i = 0; i + 1 < Font::maxQuads; ++i) {
        font->drawGlyph('A', vec2(0, 0), vec2(0, 0), 0, red);
    }
    font->drawGlyph('A', vec2(100, 0), vec2(0, 0), 0, green);
    EXPECT_EQ(font->pendingQuads(), Font::maxQuads);
    expectOnly(screen(), {}, Rgba{});

    // This quad finds no room, so the full batch is drawn and blue starts the next one alone. The
    // ink therefore ends at the green block until the flush.
    font->drawGlyph('A', vec2(200, 0), vec2(0, 0), 0, blue);
    EXPECT_EQ(font->pendingQuads(), 1u);
    const Box first{1, 12, 10, 26};
    const Box tenThousandth{101, 12, 110, 26};
    const Box last{201, 12, 210, 26};
    Pixels pixels = screen();
    EXPECT_EQ(pixels.at(5, 20), redPixel);
    EXPECT_EQ(pixels.at(105, 20), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixels.ink(), (Pixels::Box{first.left, first.top, tenThousandth.right, first.bottom}));

    font->flush();
    pixels = screen();
    EXPECT_EQ(pixels.at(205, 20), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixels.ink(), (Pixels::Box{first.left, first.top, last.right, last.bottom}));
}

// Every font's quads wait in one batch, each drawn with its own texture:
// another font's text draws the pending ones first, a flush leaves another
// font's quads pending, and a font that goes takes its pending quads along.
TEST_F(FontTest, FontsShareOneBatchAndEachDrawsWithItsOwnTexture) {
    const std::unique_ptr<Font> first = fixtureFont();
    auto second = fixtureFont();
    const Box atFirst{1, 12, 10, 26};
    const Box atSecond{101, 12, 110, 26};
    first->draw(U"A", vec2(0, 0), white);
    second->draw(U"A", vec2(100, 0), white);
    EXPECT_EQ(first->pendingQuads(), 0u);
    EXPECT_EQ(second->pendingQuads(), 1u);
    expectOnly(screen(), {atFirst}, whitePixel);

    // The first font has nothing pending by now, so its flush must neither draw nor drop the
    // second font's quad.
    first->flush();
    EXPECT_EQ(second->pendingQuads(), 1u);
    expectOnly(screen(), {atFirst}, whitePixel);
    second->flush();
    expectOnly(screen(), {atFirst, atSecond}, whitePixel);

    // A new font may be given the texture name of the one that went.
    second->draw(U"A", vec2(200, 0), white);
    second.reset();
    const std::unique_ptr<Font> third = fixtureFont();
    EXPECT_EQ(third->pendingQuads(), 0u);
    third->draw(U"A", vec2(300, 0), red);
    third->flush();
    // One more flush gives a leftover quad of the destroyed font the chance to appear at x 200,
    // where the picture must stay black.
    first->flush();
    const Pixels pixels = screen();
    EXPECT_TRUE(pixels.at(205, 20).isBlack());
    EXPECT_EQ(pixels.at(305, 20), redPixel);
}

TEST_F(FontTest, EmbeddedTextCoverageStaysInsideItsMeasuredBox) {
    Font& font = engine::defaultFont();
    font.setSize(20);
    const vec2 position(50, 60);
    const std::u32string text = U"Hello World\nIMAGE 1024";
    const vec2 size = font.measure(text);
    font.draw(text, position, white);
    font.flush();

    const Pixels pixels = screen();
    const Pixels::Box ink = pixels.ink();
    ASSERT_FALSE(ink.empty());
    // The glyph edges are antialiased, so the test asks for ink within the measured box and not
    // for exact pixels.
    EXPECT_GE(ink.left, 50);
    EXPECT_GE(ink.top, 60);
    EXPECT_LE(ink.right, 50 + static_cast<int>(size.x()));
    EXPECT_LE(ink.bottom, 60 + static_cast<int>(size.y()));
    // Both lines have ink: the second starts one line height lower.
    EXPECT_FALSE(pixels.ink(0, 0, width, 60 + embeddedLineHeight20).empty());
    EXPECT_FALSE(pixels.ink(0, 60 + embeddedLineHeight20, width, height).empty());
    int covered = 0;
    for (const Rgba& pixel : pixels.rgba) {
        if (pixel.isBlack()) continue;
        ++covered;
        // White text on black can only give greys: coverage scales the three channels alike and
        // leaves the picture opaque.
        EXPECT_TRUE(pixel.r == pixel.g && pixel.g == pixel.b && pixel.a == 255);
    }
    EXPECT_GT(covered, 300);
}

}  // namespace
