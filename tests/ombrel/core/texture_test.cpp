/*
 * Follows textures from encoded or raw bytes to the GPU and back: decoding, upload, filtering,
 * partial updates, reading and saving. One window serves the whole TextureDisplay suite, so GL
 * state carries over from test to test, and its query helpers bind the texture they ask about
 * first. Refusals are checked together with their effect, namely that no pixel changed or no GL
 * error was raised. The two suites at the end cover the alpha division and the load pass and open
 * no window.
 */
#include "ombrel/core/texture.hpp"

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/format.hpp"
#include "platform/image.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

using ombrel::Texture;

// Opens the window once per suite instead of once per test, so a test must not rely on a fresh
// context.
class TextureDisplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing_support::openMainWindow(); }
    static void TearDownTestSuite() { engine::destroyMainWindow(); }

    // GL answers for the texture bound to the active unit, so the texture is bound before the
    // question.
    static GLint parameter(const Texture& texture, GLenum name) {
        texture.bind(0);
        GLint value = 0;
        platform::gl().glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        return value;
    }
    static GLfloat anisotropy(const Texture& texture) {
        texture.bind(0);
        GLfloat value = 0;
        platform::gl().glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &value);
        return value;
    }
    static GLint internalFormat(const Texture& texture) {
        texture.bind(0);
        GLint value = 0;
        platform::gl().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
        return value;
    }
};

platform::Bytes fixture(const char* name) {
    return platform::readFile(std::string(OMBREL_FIXTURE_DIR) + "/" + name);
}

TEST_F(TextureDisplay, ThreeChannelPngBecomesAnRgbTextureWithItsPixels) {
    const platform::Bytes png = fixture("rgb_5x3.png");
    // With 0 as the second argument both channel counts come out as the file's own 3.
    const auto image = ombrel::DecodedImage::fromMemory(png, 0);
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(image.convChannels, 3);
    const Texture texture = Texture::fromDecodedImage(image);
    EXPECT_EQ(texture.colorMode(), static_cast<GLenum>(GL_RGB));
    EXPECT_EQ(texture.inputColorMode(), static_cast<GLenum>(GL_RGB));
    EXPECT_EQ(internalFormat(texture), GL_RGB);
    EXPECT_EQ(texture.channels(), 3);
    // Half of 5 by 3 in whole numbers: 2 and 1.
    EXPECT_EQ(texture.center(), omath::vec2i(2, 1));
    EXPECT_EQ(texture.size(), omath::vec2i(5, 3));
    // Read back from the GPU: the PNG's own pixels (red 50 per column, green 100 per row).
    const platform::Bytes pixels = texture.readPixels();
    // 45 bytes, without padding. A row is 15 bytes, which GL's default pack alignment of 4 would
    // stretch to 16.
    ASSERT_EQ(pixels.size(), 5u * 3u * 3u);
    // The last pixel, row 2 and column 4, starts at byte 42. Its red is 4 times 50 and its green 2
    // times 100, both 200.
    const std::size_t last = (2 * 5 + 4) * 3;
    EXPECT_EQ(pixels[last], 200);
    EXPECT_EQ(pixels[last + 1], 200);
    EXPECT_EQ(pixels[last + 2], 30);
    EXPECT_EQ(parameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(parameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_BORDER);
}

TEST_F(TextureDisplay, DecoderRejectionCarriesItsReason) {
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    try {
        static_cast<void>(ombrel::DecodedImage::fromMemory(junk));
        // Reached only if the junk was accepted.
        FAIL() << "junk decoded";
    } catch (const ombrel::Error& error) {
        EXPECT_GT(std::string(error.what()).size(), 0u);
    }
    EXPECT_THROW(static_cast<void>(Texture::fromFile("/nonexistent/x.png")), ombrel::Error);
}

TEST_F(TextureDisplay, AnisotropyIsClampedToTheDriversRange) {
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    Texture texture(pixel, 1, 1);
    const float maximum = Texture::maxAnisotropy();
    ASSERT_GE(maximum, 1.0f);
    // A new texture gets half the driver's maximum but at least 1: a maximum of 16 gives 8, a
    // maximum of 1 gives 1 and not 0.5.
    EXPECT_FLOAT_EQ(anisotropy(texture), std::max(1.0f, maximum / 2));
    texture.setAnisotropy(0.5f);
    EXPECT_FLOAT_EQ(anisotropy(texture), 1.0f);
    texture.setAnisotropy(maximum * 4);
    EXPECT_FLOAT_EQ(anisotropy(texture), maximum);
    // Nearest filtering also takes the anisotropy down to 1, though the maximum was set just
    // before.
    texture.setFiltering(true);
    EXPECT_EQ(parameter(texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_FLOAT_EQ(anisotropy(texture), 1.0f);
}

// Nearest filtering samples with anisotropy 1; trilinear filtering again
// gives back the texture's own, the one of its construction or the last set.
TEST_F(TextureDisplay, NearestFilteringLendsTheAnisotropyAndGivesItBack) {
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    const float maximum = Texture::maxAnisotropy();
    Texture texture(pixel, 1, 1);
    const float own = anisotropy(texture);
    EXPECT_FLOAT_EQ(own, std::max(1.0f, maximum / 2));
    texture.setFiltering(true);
    EXPECT_FLOAT_EQ(anisotropy(texture), 1.0f);
    texture.setFiltering(false);
    EXPECT_FLOAT_EQ(anisotropy(texture), own);
    EXPECT_EQ(parameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);

    // A value set while nearest filtering is on is remembered but not applied. It reaches the
    // driver when trilinear filtering returns.
    texture.setFiltering(true);
    texture.setAnisotropy(maximum);
    EXPECT_FLOAT_EQ(anisotropy(texture), 1.0f);
    texture.setFiltering(false);
    EXPECT_FLOAT_EQ(anisotropy(texture), maximum);
}

TEST_F(TextureDisplay, SetDataRegionChecksBoundsBeforeUploading) {
    const platform::Bytes zeros(16 * 2 * 4, 0);
    Texture texture(zeros, 16, 2);
    // Seven pixels, one more than the first upload needs, so the data may be longer than the
    // region.
    const platform::Bytes white(7 * 1 * 4, 255);
    // 10 + 6 is 16, exactly the width, and still allowed.
    EXPECT_NO_THROW(texture.setDataRegion(white, 10, 1, 6, 1));
    const auto message = [&](int x, int y, int w, int h) -> std::string {
        try {
            texture.setDataRegion(white, x, y, w, h);
        } catch (const ombrel::Error& error) {
            return error.what();
        }
        return "";
    };
    // The message reports the end of the region, here 10 + 7 = 17, and not the offset passed in.
    EXPECT_EQ(message(10, 0, 7, 1), "x offset is out of bounds (xoffset=17, xbound=16)");
    // The end, -1 + 2 = 1, lies inside the texture; the call is refused for its negative start.
    EXPECT_EQ(message(-1, 0, 2, 1), "x offset is out of bounds (xoffset=1, xbound=16)");
    EXPECT_EQ(message(0, 1, 2, 2), "y offset is out of bounds (yoffset=3, ybound=2)");
    // Both directions are out of bounds here, and x is reported because it is checked first.
    EXPECT_EQ(message(20, 5, 1, 1), "x offset is out of bounds (xoffset=21, xbound=16)");
    const platform::Bytes pixels = texture.readPixels();
    // Row 1, columns 10 to 15 are white; the failed calls uploaded nothing.
    for (int x = 0; x < 16; ++x) {
        // Row 1 starts at pixel 16, with four bytes per pixel. Only the first byte of each pixel
        // is compared.
        EXPECT_EQ(pixels[static_cast<std::size_t>((16 + x) * 4)], x >= 10 ? 255 : 0) << x;
        EXPECT_EQ(pixels[static_cast<std::size_t>(x * 4)], 0) << x;
    }
}

TEST_F(TextureDisplay, ReadPixelsOfOneChannelIsUnchangedEvenWhenUnmultiplying) {
    const auto image = ombrel::DecodedImage::fromMemory(fixture("grey_4x2.png"));
    ASSERT_EQ(image.channels, 1);
    const Texture texture = Texture::fromDecodedImage(image);
    EXPECT_EQ(texture.colorMode(), static_cast<GLenum>(GL_RED));
    // One channel carries no alpha to divide by, so asking for the division must return the
    // decoded bytes as they were.
    EXPECT_EQ(texture.readPixels(true), image.data);
}

TEST_F(TextureDisplay, SavedFileHasTheAlphaDividedOut) {
    const std::uint8_t premultiplied[8] = {64, 32, 0, 128, 10, 20, 30, 0};
    const Texture texture(premultiplied, 2, 1);
    const std::string path = ::testing::TempDir() + "ombrel_texture_save.png";
    texture.saveToFile(path);
    const platform::Image saved = platform::decodeImageFile(path, 4);
    // 64 * 255 / 128 is 127.5 and is cut to 127; 32 gives 63.75 and becomes 63. The second pixel
    // has alpha 0 and keeps its colours, as there is nothing to divide by.
    EXPECT_EQ(saved.pixels, (platform::Bytes{127, 63, 0, 128, 10, 20, 30, 0}));
}

TEST_F(TextureDisplay, EmptySlotTextureAndDisposingTwice) {
    Texture empty(std::span<const std::uint8_t>(), 0, 0, 4, 4);
    EXPECT_EQ(empty.size(), omath::vec2i(0, 0));
    EXPECT_EQ(empty.channels(), 4);
    EXPECT_TRUE(empty.readPixels().empty());
    // A texture without pixels still owns a GL name.
    EXPECT_NE(empty.getTextureId(), 0u);
    empty.dispose();
    EXPECT_EQ(empty.getTextureId(), 0u);
    // The first call set the id to 0, so the second has nothing left to delete and must raise no
    // GL error.
    empty.dispose();
    EXPECT_EQ(platform::gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::uint8_t tooShort[3] = {};
    // One pixel of four channels needs four bytes, and three are refused.
    EXPECT_THROW(Texture(tooShort, 1, 1, 4, 4), ombrel::Error);
}

// A puppet texture past the driver's largest side, either way, is refused
// before a GL texture exists, with both sizes; the largest itself is taken.
TEST_F(TextureDisplay, TexturesLargerThanTheDriverTakesAreRefused) {
    GLint largest = 0;
    platform::gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    for (const auto& [width, height] : {std::pair{largest + 1, 1}, std::pair{1, largest + 1}}) {
        // One byte per pixel, so the data has the right length and only the side can be the reason
        // for the refusal.
        const platform::Bytes texels(static_cast<std::size_t>(width * height), 7);
        try {
            Texture texture(texels, width, height, 1, 1);
            ADD_FAILURE() << "a texture of " << width << " x " << height << " was made";
        } catch (const ombrel::Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      platform::format("the image is %s x %s pixels, larger than the %s x %s this "
                                       "driver takes for a texture",
                                       width, height, largest, largest));
        }
    }
    // GL itself raises an error for a texture this large, so a quiet error state shows that the
    // upload was never tried.
    EXPECT_EQ(platform::gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const platform::Bytes widest(static_cast<std::size_t>(largest), 7);
    EXPECT_EQ(Texture(widest, largest, 1, 1, 1).size(), omath::vec2i(largest, 1));
}

TEST(TextureAlpha, UnpremultiplyDividesWholePixelsWithAlpha) {
    // Four cases in a row: a half-transparent pixel, one with alpha 0, one whose colours exceed
    // its alpha, and two stray bytes that make no whole pixel.
    std::uint8_t pixels[] = {64, 32, 0, 128, 10, 20, 30, 0, 200, 100, 50, 100, 9, 9};
    ombrel::unpremultiplyAlpha(pixels);
    // In the third pixel 200 * 255 / 100 is 510 and is held at 255, while 50 gives 127.5 and is
    // cut to 127. The stray 9, 9 stay as they are.
    const std::uint8_t expected[] = {127, 63, 0, 128, 10, 20, 30, 0, 255, 255, 127, 100, 9, 9};
    EXPECT_TRUE(std::equal(std::begin(pixels), std::end(pixels), std::begin(expected)));
}

TEST(TextureLoadPass, StartsOnceAndKnowsItsSlots) {
    // Ending a pass that was never started is an error, and so is asking for a slot outside one.
    EXPECT_THROW(ombrel::endTextureLoadPass(), ombrel::Error);
    EXPECT_THROW(static_cast<void>(ombrel::getLoadedTexture(0)), ombrel::Error);
    ombrel::startTextureLoadPass();
    try {
        ombrel::startTextureLoadPass();
        FAIL() << "second start accepted";
    } catch (const ombrel::Error& error) {
        EXPECT_STREQ(error.what(), "Texture loading pass already started!");
    }
    // The refused second start left the first pass running, but no texture has been loaded, so
    // slot 0 is still unknown.
    EXPECT_THROW(static_cast<void>(ombrel::getLoadedTexture(0)), ombrel::Error);
    // The pass is global state; left active, it would make the next start throw.
    ombrel::endTextureLoadPass();
    EXPECT_FALSE(ombrel::textureLoadPassActive());
}

}  // namespace
