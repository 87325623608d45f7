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
#include "support/capture.hpp"
#include "support/font_system.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

using engine::Font;
using omath::vec2;
using omath::vec4;
using testing_support::Pixels;
using testing_support::Rgba;

// fixture.ttf (fixtures/make_fixture_font.py): at size 20 the line height is
// 26; "A" is a 9 × 14 block with bearing (1, 14) and advance 12; the space
// advances 6; "B" cannot be loaded; anything else is the 6 × 10 missing-glyph
// block with bearing (2, 10) and advance 10.
constexpr int fixtureLineHeight = 26;
// Mplus1-Medium: (ascender 1160 - descender -288) / 1000 em, rounded.
constexpr int embeddedLineHeight10 = 14;
constexpr int embeddedLineHeight20 = 29;

const vec4 white(1, 1, 1, 1);
const vec4 red(1, 0, 0, 1);
const vec4 green(0, 1, 0, 1);
const vec4 blue(0, 0, 1, 1);
constexpr Rgba whitePixel{255, 255, 255, 255};
constexpr Rgba redPixel{255, 0, 0, 255};

struct Box {
    int left, top, right, bottom;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class FontTest : public testing::Test {
protected:
    static constexpr int width = 640;
    static constexpr int height = 480;

    void SetUp() override { testing_support::openWindowWithFonts(width, height); }
    void TearDown() override { testing_support::closeWindowWithFonts(); }

    static std::unique_ptr<Font> fixtureFont(int textureSize = 256) {
        static const platform::Bytes bytes = platform::readFile(FONT_FIXTURE_DIR "/fixture.ttf");
        return std::make_unique<Font>("Fixture", bytes, 20, textureSize);
    }

    // odd_glyphs.ttf: fixture.ttf's A and space, A's embedded bitmaps at
    // sizes 8, 9, 11 and 12, and an H far larger than its declared bounds.
    static std::unique_ptr<Font> oddGlyphsFont(int size, int textureSize) {
        static const platform::Bytes bytes =
            platform::readFile(FONT_FIXTURE_DIR "/odd_glyphs.ttf");
        return std::make_unique<Font>("Odd", bytes, size, textureSize);
    }

    // The glyph texture's texels, rows top first.
    static std::vector<std::uint8_t> texels(const Font& font) {
        const engine::Texture& texture = font.texture();
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(texture.width() * texture.height()));
        texture.bind(0);
        platform::gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        platform::gl().glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    }

    static Pixels screen() { return Pixels::read(width, height); }

    // Every pixel inside the boxes has the colour, every pixel outside is black.
    static void expectOnly(const Pixels& pixels, const std::vector<Box>& boxes, Rgba color) {
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                bool inside = false;
                for (const Box& box : boxes) inside = inside || box.contains(x, y);
                const Rgba pixel = pixels.at(x, y);
                const bool right = inside ? pixel == color : pixel.isBlack();
                if (!right && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(pixel.r) << ","
                                  << int(pixel.g) << "," << int(pixel.b) << ","
                                  << int(pixel.a) << (inside ? ", inside" : ", outside");
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(FontTest, TheEmbeddedFontIsTheDefaultUnderMurecho) {
    const std::span<const std::uint8_t> data = engine::embeddedFontData();
    ASSERT_EQ(data.size(), 1564868u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "OTTO");

    Font& font = engine::defaultFont();
    EXPECT_EQ(engine::findFont("Murecho"), &font);
    EXPECT_EQ(engine::defaultFontName(), "Murecho");
    EXPECT_EQ(font.name(), "Murecho Medium");
    EXPECT_TRUE(font.hasVerticalMetrics());
    EXPECT_EQ(font.texture().width(), 4096);
    EXPECT_EQ(font.texture().format(), static_cast<GLenum>(GL_RED));
    EXPECT_EQ(font.metrics(), vec2(10, embeddedLineHeight10));
}

TEST_F(FontTest, LoadingLogsTheSizeAndAMissingVerticalMetricsWarning) {
    std::unique_ptr<Font> fixture;
    const support::Captured logged = support::captureOutput([&] {
        engine::addFont("Copy", "Murecho Copy", engine::embeddedFontData(), 10, 64);
        fixture = fixtureFont();
    });
    EXPECT_EQ(logged.err, "");
    EXPECT_EQ(logged.out,
              "[FontLoader] info: Loading [Murecho Copy] from memory with size 1564868\n"
              "[FontLoader] info: Loading [Fixture] from memory with size 516\n"
              "[FontLoader] warning: [Fixture] does not have vertical font metrics! Font "
              "metrics will be estimated, this may be innacurate.\n");
    EXPECT_FALSE(fixture->hasVerticalMetrics());
}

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
            const auto font = std::make_unique<Font>("Bad", c.bytes, 20, 16);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST_F(FontTest, LineHeightIsTheFacesLineSpacingAtEachSize) {
    Font& embedded = engine::defaultFont();
    const std::unique_ptr<Font> fixture = fixtureFont();
    struct Case {
        Font* font;
        int size;
        int lineHeight;
    };
    const Case cases[] = {
        {&embedded, 20, embeddedLineHeight20}, {&embedded, 10, embeddedLineHeight10},
        {fixture.get(), 10, 13},               {fixture.get(), 40, 52},
        {fixture.get(), 20, fixtureLineHeight},
    };
    for (const Case& c : cases) {
        c.font->setSize(c.size);
        EXPECT_EQ(c.font->size(), c.size);
        const vec2 expected(static_cast<float>(c.size), static_cast<float>(c.lineHeight));
        EXPECT_EQ(c.font->metrics(), expected)
            << c.font->name() << " at " << c.size;
    }
}

TEST_F(FontTest, MeasureTakesTheWidestLineAndOneLineHeightPerLine) {
    const std::unique_ptr<Font> font = fixtureFont();
    const float line = fixtureLineHeight;
    struct Case {
        std::u32string text;
        vec2 size;
    };
    const Case cases[] = {
        {U"", vec2(0, line)},          {U"A", vec2(12, line)},
        {U"AA\nA", vec2(24, 2 * line)}, {U"A\nAAA", vec2(36, 2 * line)},
        {U"A\n", vec2(12, 2 * line)},   {U"\n\n", vec2(0, 3 * line)},
        {U"A A", vec2(30, line)},       {U"Z", vec2(10, line)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font->measure(c.text), c.size) << engine::toUtf8(c.text);
    }

    Font& embedded = engine::defaultFont();
    embedded.setSize(20);
    const auto advance = [&](char32_t c) { return embedded.advance(c).x(); };
    const float first = advance('a') + advance('b');
    const float second = advance('c') + advance('d') + advance('e');
    EXPECT_EQ(embedded.measure(U"ab\ncde"),
              vec2(std::max(first, second), 2 * embeddedLineHeight20));
    EXPECT_EQ(embedded.advance('\n'), vec2(0, 0));
}

// The position is the top-left corner of the line box: a glyph's block lands
// at (x + bearing x, y + line height - bearing y).
TEST_F(FontTest, GlyphsLandAtThePenBelowTheirLineBoxTop) {
    struct Case {
        std::u32string text;
        vec2 position;
        std::vector<Box> ink;
    };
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
        SCOPED_TRACE(engine::toUtf8(c.text));
        testing_support::clearToBlack();
        font->draw(c.text, c.position, white);
        font->flush();
        expectOnly(screen(), c.ink, whitePixel);
    }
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
    const std::vector<Box> outline = {{96, 412, 97, 426}, {106, 412, 107, 426},
                                      {97, 411, 106, 412}, {97, 426, 106, 427}};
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

    font->drawWithOutline(U"A\nA", vec2(0, 0), white, red);
    EXPECT_EQ(font->pendingQuads(), 10u);
    font->draw(U"A", vec2(0, 0), white, red);
    EXPECT_EQ(font->pendingQuads(), 11u);
}

TEST_F(FontTest, TheQuadAfterTenThousandFirstDrawsThePendingOnes) {
    const std::unique_ptr<Font> font = fixtureFont();
    for (std::size_t i = 0; i + 1 < Font::maxQuads; ++i) {
        font->drawGlyph('A', vec2(0, 0), vec2(0, 0), 0, red);
    }
    font->drawGlyph('A', vec2(100, 0), vec2(0, 0), 0, green);
    EXPECT_EQ(font->pendingQuads(), Font::maxQuads);
    expectOnly(screen(), {}, Rgba{});

    font->drawGlyph('A', vec2(200, 0), vec2(0, 0), 0, blue);
    EXPECT_EQ(font->pendingQuads(), 1u);
    const Box first{1, 12, 10, 26};
    const Box tenThousandth{101, 12, 110, 26};
    const Box last{201, 12, 210, 26};
    Pixels pixels = screen();
    EXPECT_EQ(pixels.at(5, 20), redPixel);
    EXPECT_EQ(pixels.at(105, 20), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixels.ink(),
              (Pixels::Box{first.left, first.top, tenThousandth.right, first.bottom}));

    font->flush();
    pixels = screen();
    EXPECT_EQ(pixels.at(205, 20), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixels.ink(), (Pixels::Box{first.left, first.top, last.right, last.bottom}));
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

    ASSERT_EQ(font->glyphs().size(), 2u);
    const omath::vec4i small = font->glyphs().at({U'A', 10}).area;
    const omath::vec4i large = font->glyphs().at({U'A', 20}).area;
    EXPECT_EQ(small.z(), 5);
    EXPECT_EQ(small.w(), 7);
    EXPECT_EQ(large.z(), 9);
    EXPECT_EQ(large.w(), 14);
    const bool apart = small.x() + small.z() <= large.x() || large.x() + large.z() <= small.x() ||
                       small.y() + small.w() <= large.y() || large.y() + large.w() <= small.y();
    EXPECT_TRUE(apart) << small << " and " << large;

    // Size 10: line height 13, a 5 × 7 block with bearing (0, 7), advance 6.
    const Pixels pixels = screen();
    EXPECT_EQ(pixels.ink(0, 0, width, 50), (Pixels::Box{0, 6, 5, 13}));
    EXPECT_EQ(pixels.ink(0, 50, width, 150), (Pixels::Box{1, 112, 10, 126}));
    EXPECT_EQ(pixels.ink(0, 150, width, height), (Pixels::Box{0, 206, 11, 213}));
}

TEST_F(FontTest, AGlyphWithoutRoomIsReportedAndLeavesTheTextureAlone) {
    const std::unique_ptr<Font> font = fixtureFont(16);
    font->draw(U"A", vec2(96, 400), white);
    const std::vector<std::uint8_t> before = texels(*font);

    // At size 21 the block is about 10 × 15: it would fit the empty texture,
    // but beside the 9 × 14 block at (0, 0) only 7 × 16 and 16 × 2 are free.
    font->setSize(21);
    const support::Captured logged =
        support::captureOutput([&] { font->draw(U"AA", vec2(0, 0), white); });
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
    font->flush();
    expectOnly(screen(), {{97, 412, 106, 426}}, whitePixel);
}

// A glyph larger than the whole texture is never rendered: FreeType would
// need 386 MB for the odd font's H at size 600. It keeps its advance and
// shows nothing, like a glyph that finds the texture full.
TEST_F(FontTest, AGlyphLargerThanTheTextureIsReportedAndNotRendered) {
    const auto peakKiB = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1L;
    };
    struct Case {
        std::unique_ptr<Font> font;
        char32_t character;
        const char* message;
    };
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
            EXPECT_EQ(c.font->measure(std::u32string(2, c.character)).x(),
                      2 * c.font->advance(c.character).x());
        });
        EXPECT_EQ(logged.err, c.message);
        if (peakBefore >= 0) {
            EXPECT_LT(peakKiB() - peakBefore, 64L << 10);
        }
        const engine::Glyph& glyph = c.font->glyphs().at({c.character, c.font->size()});
        EXPECT_EQ(glyph.area, omath::vec4i(0, 0, 0, 0));
        EXPECT_GT(glyph.advance.x(), 0);
        const std::vector<std::uint8_t> texture = texels(*c.font);
        EXPECT_EQ(std::count(texture.begin(), texture.end(), 0),
                  static_cast<std::ptrdiff_t>(texture.size()));
    }
}

// Embedded bitmaps of 1, 2 and 4 bits per pixel reach the texture as full
// 8-bit coverage (their levels spread over 0 to 255), read within their
// own rows; 8-bit ones as they are.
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
    const Case cases[] = {{8, 1, 11, 3}, {9, 2, 13, 3}, {11, 4, 7, 3}, {12, 8, 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits at size " << c.size);
        const std::unique_ptr<Font> font = oddGlyphsFont(c.size, 32);
        ASSERT_TRUE(font->cacheGlyph('A'));
        const engine::Glyph& glyph = font->glyphs().at({U'A', c.size});
        ASSERT_EQ(glyph.area, omath::vec4i(0, 0, c.width, c.rows));
        EXPECT_EQ(glyph.bearing, vec2(1, static_cast<float>(c.rows)));
        const std::vector<std::uint8_t> texture = texels(*font);
        const int top = c.depth == 8 ? 255 : (1 << c.depth) - 1;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const bool inside = x < c.width && y < c.rows;
                const int expected = inside ? stored(c.depth, x, y) * 255 / top : 0;
                ASSERT_EQ(texture[static_cast<std::size_t>(y * 32 + x)], expected)
                    << "at (" << x << ", " << y << ")";
            }
        }
    }
}

// A text run renders its missing glyphs first and then packs and uploads
// them together, in boxes around several glyphs: the places and the texture
// are those of caching the glyphs one at a time, also where new glyphs
// fill the gaps between glyphs of earlier runs and where the texture fills.
TEST_F(FontTest, ATextRunCachesAsOneGlyphAtATimeWould) {
    const std::span<const std::uint8_t> data = engine::embeddedFontData();
    Font runs("Text", data, 20, 128);
    Font single("Text", data, 20, 128);
    struct Run {
        int size;
        std::u32string text;
    };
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
    EXPECT_NE(ranLogs.err.find("is full"), std::string::npos) << "the texture never filled";
    EXPECT_EQ(ranLogs.err, singleLogs.err);
    ASSERT_EQ(runs.glyphs().size(), single.glyphs().size());
    for (const auto& [key, glyph] : single.glyphs()) {
        EXPECT_EQ(runs.glyphs().at(key).area, glyph.area) << engine::toUtf8(std::u32string(
            1, key.character)) << " at " << key.size;
    }
    EXPECT_EQ(texels(runs), texels(single));
}

// Outline glyphs reach the texture as FreeType's own renderer draws them:
// the same coverage, rows top first, in the glyph's place.
TEST_F(FontTest, OutlineGlyphsMatchFreeTypesRendering) {
    const std::span<const std::uint8_t> data = engine::embeddedFontData();
    const platform::FreeTypeApi& ft = platform::ft();
    FT_Face face = nullptr;
    ASSERT_EQ(ft.FT_New_Memory_Face(engine::freeTypeLibrary(), data.data(),
                                    static_cast<FT_Long>(data.size()), 0, &face),
              0);
    const engine::FreeTypeFace owner(face);
    ft.FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const std::u32string text = U"Ag@%Wj~|{ 1;こ世";
    for (const int size : {9, 14, 40}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        Font font("Text", data, size, 256);
        font.measure(text);
        const std::vector<std::uint8_t> texture = texels(font);
        ft.FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(size), 0);
        for (const char32_t c : text) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
            ASSERT_EQ(ft.FT_Load_Glyph(face, ft.FT_Get_Char_Index(face, c), FT_LOAD_RENDER), 0);
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            const engine::Glyph& glyph = font.glyphs().at({c, size});
            ASSERT_EQ(glyph.area.z(), static_cast<int>(bitmap.width));
            ASSERT_EQ(glyph.area.w(), static_cast<int>(bitmap.rows));
            EXPECT_EQ(glyph.bearing, vec2(static_cast<float>(face->glyph->bitmap_left),
                                          static_cast<float>(face->glyph->bitmap_top)));
            int wrong = 0;
            for (int y = 0; y < glyph.area.w(); ++y) {
                for (int x = 0; x < glyph.area.z(); ++x) {
                    const std::size_t at =
                        static_cast<std::size_t>((glyph.area.y() + y) * 256 + glyph.area.x() + x);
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
    EXPECT_EQ(logged.err,
              "[FontLoader] error: [Fixture] cannot load the glyph of U+0042 at size 20 "
              "(FreeType error 20)\n");
    EXPECT_EQ(font->glyphs().count({U'B', 20}), 0u);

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
    expectOnly(screen(), {{97, 412, 106, 426}, {109, 412, 118, 426}}, whitePixel);
}

// Real text of the embedded font: grey coverage (premultiplied white) inside
// the measured box, nothing outside it. No letter here descends below the
// baseline, which lies on the box's bottom edge.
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
        EXPECT_TRUE(pixel.r == pixel.g && pixel.g == pixel.b && pixel.a == 255);
    }
    EXPECT_GT(covered, 300);
}

TEST_F(FontTest, KanaAndKanjiAreCachedOncePerCharacter) {
    Font& font = engine::defaultFont();
    font.setSize(20);
    const std::size_t before = font.glyphs().size();
    const std::u32string text = U"こんにちは、世界。こんにちは";
    font.draw(text, vec2(10, 10), white);
    font.flush();
    EXPECT_EQ(font.glyphs().size(), before + 9);
    const omath::vec4i area = font.glyphs().at({U'世', 20}).area;
    EXPECT_GT(area.z(), 10);
    EXPECT_GT(area.w(), 10);
    const Pixels::Box ink = screen().ink();
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 10 + static_cast<int>(font.measure(text).x()));
}

TEST(CodePoints, Utf8DecodesAndMalformedBytesBecomeReplacements) {
    struct Case {
        std::string utf8;
        std::u32string codePoints;
    };
    const Case cases[] = {
        {"", U""},
        {"Game", U"Game"},
        {"Gr\xC3\xBC\xC3\x9F" "e", U"Grüße"},
        {"\xE4\xB8\x96\xE7\x95\x8C", U"世界"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"a\xFF" "b", U"a\uFFFDb"},
        {"\xC3", U"\uFFFD"},
        {"\xE4\xB8" "A", U"\uFFFDA"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", U"\uFFFD"},
        {"\xF4\x90\x80\x80", U"\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::toCodePoints(c.utf8), c.codePoints) << testing::PrintToString(c.utf8);
    }
    const std::u32string text = U"v. 0.1 \u00E9\u4E16\U0001F600";
    EXPECT_EQ(engine::toCodePoints(engine::toUtf8(text)), text);
}

}  // namespace
