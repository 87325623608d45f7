// The fonts' test fixture: the window with the font system started, the
// fixture fonts of tests/engine/render/texture/fixtures (FONT_FIXTURE_DIR),
// the glyph texture and the window's pixels read back. For the font and
// glyph cache tests; depends on font_system.hpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/texture/font.hpp"
#include "platform/file.hpp"
#include "support/font_system.hpp"

namespace font_testing {

using engine::Font;
using omath::vec2;
using omath::vec4;
using testing_support::Pixels;
using testing_support::Rgba;

// fixture.ttf (fixtures/make_fixture_font.py): at size 20 the line height is
// 26; "A" is a 9 × 14 block with bearing (1, 14) and advance 12; the space
// advances 6; "B" cannot be loaded; anything else is the 6 × 10 missing-glyph
// block with bearing (2, 10) and advance 10.
inline constexpr int fixtureLineHeight = 26;
// Mplus1-Medium: (ascender 1160 - descender -288) / 1000 em, rounded.
inline constexpr int embeddedLineHeight10 = 14;
inline constexpr int embeddedLineHeight20 = 29;

inline const vec4 white(1, 1, 1, 1);
inline const vec4 red(1, 0, 0, 1);
inline const vec4 green(0, 1, 0, 1);
inline const vec4 blue(0, 0, 1, 1);
inline constexpr Rgba whitePixel{255, 255, 255, 255};
inline constexpr Rgba redPixel{255, 0, 0, 255};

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
        static const platform::Bytes bytes = platform::readFile(FONT_FIXTURE_DIR "/odd_glyphs.ttf");
        return std::make_unique<Font>("Odd", bytes, size, textureSize);
    }

    // The glyph texture's texels, rows top first.
    static std::vector<std::uint8_t> texels(const Font& font) {
        const engine::Texture& texture = font.texture();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(texture.width() * texture.height()));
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
                                  << int(pixel.g) << "," << int(pixel.b) << "," << int(pixel.a)
                                  << (inside ? ", inside" : ", outside");
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

}  // namespace font_testing
