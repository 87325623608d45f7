/*
 * Runs engine::Texture and the image loaders against a live OpenGL context. Pixels go up through a
 * constructor, setDataRegion, blank or a file, and contents() reads level 0 back so that the bytes
 * can be compared. Refusals are caught as EngineError, and where the message is checked it is
 * checked whole, so a change of wording in the engine shows up here. The fixture opens a window
 * before a test and looks for a pending GL error after it, which makes a test fail when its bytes
 * were right but a call went wrong.
 */
#include "engine/render/texture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/error.hpp"
#include "platform/format.hpp"
#include "platform/image.hpp"
#include "support/damaged.hpp"
#include "support/needs.hpp"
#include "support/render.hpp"
#include "support/scratch.hpp"

// Whether the context clears textures in place; a variant of this program
// runs on a context without it and so through the framebuffer clear.
#ifndef OM_EXPECT_CLEAR_TEXTURE
#define OM_EXPECT_CLEAR_TEXTURE 1
#endif

OM_TEST_NEEDS(gl);

namespace {

using engine::Texture;

const std::filesystem::path images = std::filesystem::path(OM_TEST_FIXTURES) / "images";

// The texture's level 0 as stored, rows top first, without row padding.
std::vector<std::uint8_t> contents(const Texture& texture, int channels) {
    // glGetTexImage writes without knowing how long the buffer is, so the buffer must hold the
    // whole level. The largest texture read in full this way is 1024 x 1100 with 4 channels,
    // 4505600 bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(texture.width() * texture.height() * channels));
    // glGetTexImage reads whatever is bound on the active unit, so the texture has to be bound
    // first. This leaves unit 0 active and the texture bound to it after the return.
    texture.bind(0);
    const platform::GlApi& gl = platform::gl();
    // The default pack alignment of 4 would pad the rows: a 5 x 3 texture of one channel would
    // take 8 + 8 + 5 = 21 bytes and overrun its 15-byte buffer. The setting stays in the context
    // afterwards.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The format comes from the texture, while the buffer is sized from the caller's channel
    // count, so the two must agree: 1 for GL_RED, 3 for GL_RGB, 4 for GL_RGBA.
    gl.glGetTexImage(GL_TEXTURE_2D, 0, texture.format(), GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// Textures made in a test body go out of scope before TearDown runs, so they are released while
// the window and its context still exist.
class TextureTest : public testing::Test {
  protected:
    void SetUp() override { testing_support::openMainWindow(64, 64); }
    void TearDown() override {
        // The error flag belongs to the context, so it has to be read before the window is
        // destroyed.
        EXPECT_EQ(platform::gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        engine::destroyMainWindow();
    }
};

TEST_F(TextureTest, RegionsOutsideTheTextureAreRefusedBeforeUploading) {
    Texture texture = Texture::blank(16, 8, 4, 4);
    // 576 bytes are more than any region below needs (the full 16 x 8 takes 512), so a refusal can
    // only come from the bounds and not from the length of the data.
    const std::vector<std::uint8_t> pixels(16 * 9 * 4, 0xAB);
    struct Case {
        int x, y, width, height;
        const char* message;  // empty when accepted
    };
    // The offset in a message is the far edge, not the start: x = 1 with width 16 gives 17. For x
    // = -1 with width 2 the far edge is 1, which lies inside 16, so the negative start has to be
    // caught by a check of its own.
    const Case cases[] = {
        {0, 0, 16, 8, ""},
        {12, 5, 4, 3, ""},
        {1, 0, 16, 1, "x offset is out of bounds (xoffset=17, xbound=16)"},
        {-1, 0, 2, 1, "x offset is out of bounds (xoffset=1, xbound=16)"},
        {0, 6, 1, 3, "y offset is out of bounds (yoffset=9, ybound=8)"},
        {0, -1, 1, 1, "y offset is out of bounds (yoffset=0, ybound=8)"},
        // x is tested first.
        {15, 7, 2, 2, "x offset is out of bounds (xoffset=17, xbound=16)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.width << " x " << c.height);
        if (*c.message == '\0') {
            EXPECT_NO_THROW(texture.setDataRegion(pixels, c.x, c.y, c.width, c.height));
            continue;
        }
        try {
            texture.setDataRegion(pixels, c.x, c.y, c.width, c.height);
            // Reaching this line means nothing was thrown. ADD_FAILURE records that and lets the
            // remaining cases run, where FAIL would leave the test.
            ADD_FAILURE() << "accepted";
        } catch (const engine::EngineError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // Only the accepted regions reached the texture: it is all 0xAB now, and a
    // refused region left a blank texture blank.
    const std::vector<std::uint8_t> written = contents(texture, 4);
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](std::uint8_t b) { return b == 0xAB; }));
    // A second texture is needed because the first case filled the other one with the same 0xAB
    // bytes, which would hide a stray write. Here 3 + 2 = 5 passes the width of 4, and any byte
    // written would differ from 0.
    Texture untouched = Texture::blank(4, 4, 4, 4);
    EXPECT_THROW(untouched.setDataRegion(pixels, 3, 0, 2, 2), engine::EngineError);
    const std::vector<std::uint8_t> blank = contents(untouched, 4);
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(TextureTest, RegionWritesOnlyItsOwnRectangle) {
    // One channel, alignment 1: rows of an odd width are exactly that long.
    Texture texture = Texture::blank(5, 3, 1, 1);
    EXPECT_EQ(texture.format(), static_cast<GLenum>(GL_RED));
    const std::vector<std::uint8_t> region = {1, 2, 3, 4, 5, 6};
    // A 3 x 2 region at (1, 1) puts 1, 2, 3 into columns 1 to 3 of row 1 and 4, 5, 6 into the same
    // columns of row 2. The zeros around it show that neither neighbouring columns nor row 0 were
    // touched.
    texture.setDataRegion(region, 1, 1, 3, 2);
    EXPECT_EQ(contents(texture, 1), (std::vector<std::uint8_t>{0, 0, 0, 0, 0,  //
                                                               0, 1, 2, 3, 0,  //
                                                               0, 4, 5, 6, 0}));
}

// OpenGL reads every row but the last padded to the alignment: 3 × 2 RGB
// pixels at alignment 4 are 12 + 9 bytes.
TEST_F(TextureTest, PixelArraysShorterThanTheUploadAreRefused) {
    const std::vector<std::uint8_t> exact(21, 7);
    const std::vector<std::uint8_t> shorter(20, 7);
    EXPECT_NO_THROW(Texture(exact, 3, 2, 3, 4));
    try {
        Texture(shorter, 3, 2, 3, 4);
        ADD_FAILURE() << "accepted";
    } catch (const engine::EngineError& error) {
        EXPECT_STREQ(error.what(), "Texture data holds 20 bytes where 21 are needed");
    }
    Texture texture = Texture::blank(4, 4, 3, 4);
    // The region has no alignment argument, so the texture's own alignment of 4 and its 3 channels
    // apply and 3 x 2 pixels again need 21 bytes. The region ends exactly at the edge, 1 + 3 = 4,
    // so the refusal below is about length alone.
    EXPECT_NO_THROW(texture.setDataRegion(exact, 1, 1, 3, 2));
    EXPECT_THROW(texture.setDataRegion(shorter, 1, 1, 3, 2), engine::EngineError);
}

// A blank texture reads zero everywhere, also one large enough to be
// cleared in several strips.
TEST_F(TextureTest, BlankTexturesAreZero) {
    struct Case {
        int width, height, channels, alignment;
    };
    // The small cases have rows of 7, 9 and 12 bytes. The first two are not multiples of 4, so
    // they only come out right when the alignment of 1 is respected.
    const Case cases[] = {{1024, 1100, 4, 4}, {7, 3, 1, 1}, {3, 5, 3, 1}, {6, 2, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.channels);
        const Texture texture = Texture::blank(c.width, c.height, c.channels, c.alignment);
        EXPECT_EQ(texture.width(), c.width);
        EXPECT_EQ(texture.height(), c.height);
        const std::vector<std::uint8_t> bytes = contents(texture, c.channels);
        // Comparing the number of zero bytes with the size tells in the failure message how much
        // of the texture was not cleared, which all_of would not.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
    }
}

// The clear of a new blank texture keeps to itself: the caller's
// framebuffer, scissor test and colour mask are as they were, and still act.
TEST_F(TextureTest, MakingABlankTextureLeavesTheDrawingStateAsItWas) {
    const platform::GlApi& gl = platform::gl();
    // The context has to match the build setting. Otherwise the variant without the extension
    // would run the same clear as the normal program and pass without ever taking the framebuffer
    // path.
    EXPECT_EQ(platform::glOffers(4, 4, "GL_ARB_clear_texture"), OM_EXPECT_CLEAR_TEXTURE != 0);
    const Texture target = Texture::blank(4, 4, 4, 4);
    const platform::FramebufferObject framebuffer = platform::FramebufferObject::generate();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.name());
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.id(), 0);
    // Scissor test and colour mask both limit glClear. A framebuffer clear inside blank() has to
    // work around them and then put them back.
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(1, 1, 2, 1);
    gl.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);

    for (const int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        // 33 x 17 reaches far beyond the 2 x 1 scissor box, so the texture must come out zero
        // everywhere although the box and the mask are in force.
        const Texture blank = Texture::blank(33, 17, channels, 1);
        const std::vector<std::uint8_t> bytes = contents(blank, channels);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
    }
    GLint bound = 0;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), framebuffer.name());
    // Clearing the caller's framebuffer to white makes the remaining state visible: a lost scissor
    // box would whiten all 16 pixels, and a lost mask would let green through.
    gl.glClearColor(1, 1, 1, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Only the scissor box, rows from the bottom, without green.
    std::vector<std::uint8_t> expected(4 * 4 * 4, 0);
    for (const int x : {1, 2}) {
        // Row 1 has 4 pixels before it, so x = 1 starts at byte 20 and x = 2 at byte 24. Byte 1 of
        // each pixel stays 0 because green was masked off.
        std::uint8_t* pixel = expected.data() + (1 * 4 + x) * 4;
        pixel[0] = pixel[2] = pixel[3] = 255;
    }
    EXPECT_EQ(contents(target, 4), expected);
}

TEST_F(TextureTest, ChannelCountsMapToFormats) {
    const GLenum formats[] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
    for (int channels = 1; channels <= 4; ++channels) {
        EXPECT_EQ(engine::colorFormatForChannels(channels), formats[channels - 1]);
    }
    // 0 and 5 lie just outside the accepted range of 1 to 4, and -1 covers negative counts.
    for (int channels : {0, 5, -1}) {
        SCOPED_TRACE(channels);
        try {
            static_cast<void>(Texture::blank(2, 2, channels, 4));
            ADD_FAILURE() << "accepted";
        } catch (const engine::EngineError& error) {
            EXPECT_STREQ(error.what(), "Invalid color channel count");
        }
    }
}

TEST_F(TextureTest, BindingClampsTheUnitTo31) {
    const Texture texture = Texture::blank(2, 2, 4, 4);
    const platform::GlApi& gl = platform::gl();
    struct Case {
        unsigned unit;
        GLint active;
    };
    // 3 and 31 go through unchanged, and 40 is brought down to 31 instead of being refused.
    for (const Case& c : {Case{3, 3}, Case{31, 31}, Case{40, 31}}) {
        SCOPED_TRACE(c.unit);
        texture.bind(c.unit);
        GLint active = 0;
        GLint bound = 0;
        gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // This query answers for the active unit, so it looks at the unit that bind() has just
        // selected.
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(active, GL_TEXTURE0 + c.active);
        EXPECT_EQ(static_cast<GLuint>(bound), texture.id());
    }
}

TEST_F(TextureTest, FilesOfAnyChannelCountBecomeRgba) {
    for (const char* file : {"grey.png", "rgb.png", "corners.png"}) {
        SCOPED_TRACE(file);
        const engine::ImageData image = engine::loadImageFile(images / file);
        EXPECT_EQ(image.data.size(), static_cast<std::size_t>(image.width * image.height * 4));
        const Texture texture = Texture::fromFile(images / file);
        EXPECT_EQ(texture.format(), static_cast<GLenum>(GL_RGBA));
        // The texture must hold the loader's bytes in the same row order, so a flip on either path
        // would show here.
        EXPECT_EQ(contents(texture, 4), image.data);
    }
    // Bytes 4 to 7 are the second pixel: a grey value of 85 is repeated in red, green and blue,
    // and the alpha is filled in as 255.
    const engine::ImageData grey = engine::loadImageFile(images / "grey.png");
    EXPECT_EQ(std::vector<std::uint8_t>(grey.data.begin() + 4, grey.data.begin() + 8),
              (std::vector<std::uint8_t>{85, 85, 85, 255}));
}

TEST_F(TextureTest, DecodingFailuresNameTheirSource) {
    const platform::Bytes garbage = support::bytesOf("not an image at all");
    struct Case {
        std::function<void()> load;
        const char* message;
    };
    const std::string missing = (images / "missing.png").string();
    // The lambdas hold references to garbage and missing, so both must outlive this table.
    const Case cases[] = {
        {[&] { static_cast<void>(Texture::fromBytes(garbage, "ui/speechbox")); },
         "ui/speechbox: unknown image type"},
        {[&] { static_cast<void>(engine::loadImageBytes(garbage, "bg/sky")); }, "bg/sky: unknown image type"},
        {[&] { static_cast<void>(Texture::fromFile(missing)); }, ": cannot open file"},
        {[&] { static_cast<void>(engine::loadImageFile(missing)); }, ": cannot open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.load();
            ADD_FAILURE() << "decoded";
        } catch (const engine::EngineError& error) {
            const std::string text = error.what();
            // A leading colon marks a message that follows the file's path. The path depends on
            // where the fixtures lie, so it is put in front at run time.
            if (c.message[0] == ':') {
                EXPECT_EQ(text, missing + c.message);
            } else {
                EXPECT_EQ(text, c.message);
            }
        }
    }
}

// One pixel past the driver's largest texture, in either direction, is
// refused with the picture's name before any texture exists (no storage-less
// texture, no pending error, checked by TearDown); the largest itself is taken.
// One pixel high or wide keeps the image small.
TEST_F(TextureTest, ImagesLargerThanTheDriverTakesAreRefusedByName) {
    GLint largest = 0;
    platform::gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    // Encodes a picture of the given size in memory with every byte 200, since the size depends on
    // the driver and no stored file could match it.
    const auto line = [](int width, int height) {
        return platform::encodePng(width, height, 4,
                                   platform::Bytes(static_cast<std::size_t>(width * height * 4), 200));
    };
    for (const auto& [width, height] : {std::pair{largest + 1, 1}, std::pair{1, largest + 1}}) {
        SCOPED_TRACE(width);
        try {
            static_cast<void>(Texture::fromBytes(line(width, height), "bg/panorama"));
            ADD_FAILURE() << "a texture past the driver's size was made";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(std::string(error.what()),
                      platform::format("bg/panorama: the image is %s x %s pixels, larger than the %s x %s "
                                       "this driver takes for a texture",
                                       width, height, largest, largest));
        }
    }
    // The limit itself must pass, which pins the check to "greater than" and not "greater or
    // equal".
    const Texture widest = Texture::fromBytes(line(largest, 1), "bg/widest");
    EXPECT_EQ(widest.width(), largest);
}

// Damaged pictures given by name fail with that name and the decoder's reason.
TEST_F(TextureTest, DamagedPicturesAreRefusedWithTheirNameAndReason) {
    try {
        static_cast<void>(Texture::fromBytes(support::damagedFixture("huge.bmp"), "bg/huge"));
        ADD_FAILURE() << "decoded";
    } catch (const engine::EngineError& error) {
        // 16384 x 16384 pixels of 3 bytes make the 805306368 bytes in the message.
        EXPECT_EQ(std::string(error.what()),
                  "bg/huge: the BMP declares 16384 x 16384 pixels, but holds only 0 bytes of pixel data "
                  "(at least 805306368 needed)");
    }
}

}  // namespace
