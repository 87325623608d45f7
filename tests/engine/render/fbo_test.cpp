/*
 * Checks the offscreen framebuffer, whose storage has twice its logical size in each direction,
 * and the way its picture reaches the window. A pure calculation of the letterbox area comes
 * first, then tests on a fixture that builds one framebuffer of 960 × 540 units beside a 1920 ×
 * 1080 window. They draw between begin and end, then read pixels either from the bound framebuffer
 * or, after renderToScreen, from the window. Sprites wait in the shared batch until a flush or
 * renderToScreen sends them, so that order decides what the pixels show.
 */
#include "engine/render/fbo.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "engine/math/camera.hpp"
#include "engine/render/batcher.hpp"
#include "engine/render/texture.hpp"
#include "support/needs.hpp"
#include "support/render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using omath::vec2i;
using omath::vec4;
using testing_support::Pixels;
using testing_support::Rgba;

using namespace testing_support::colors;
using testing_support::clearTo;

TEST(LetterboxArea, FitsTheRealSizeIntoTheViewportCentred) {
    struct Case {
        const char* what;
        vec2i window;
        vec4 area;
    };
    const Case cases[] = {
        {"same shape, smaller", vec2i(1280, 720), vec4(0, 0, 1280, 720)},
        {"exact", vec2i(1920, 1080), vec4(0, 0, 1920, 1080)},
        {"wider: pillarbox", vec2i(1920, 800), vec4(248.888885f, 0, 1422.22217f, 800)},
        {"taller: letterbox", vec2i(1000, 1000), vec4(0, 218.75f, 1000, 562.5f)},
        {"no window", vec2i(0, 0), vec4(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The smaller of the two scales wins and the leftover is split evenly. For 1920 × 800 the
        // height limits: 800 / 1080 gives a width of 1422.22, and (1920 - 1422.22) / 2 leaves
        // 248.89 on each side. For 1000 × 1000 the width limits: the height is 562.5, with 218.75
        // above and below.
        const vec4 area = engine::letterboxArea(c.window, vec2i(1920, 1080));
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(area[i], c.area[i], 1e-3) << "component " << i;
    }
}

// Clip-space position of a target point under the sprite camera.
omath::vec4 mapped(float x, float y) { return engine::Camera2D{}.matrix() * omath::vec4(x, y, 0, 1); }

class FramebufferTest : public testing_support::RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Built only after the base set-up, because the constructor is handed the main window.
        framebuffer_.emplace(engine::mainWindow(), vec2i(960, 540));
    }
    void TearDown() override {
        // Goes before the base tear-down, so its OpenGL objects are deleted while what the base
        // set up still stands.
        framebuffer_.reset();
        RenderTest::TearDown();
    }
    // The window has exactly the real size, so the picture is shown texel for pixel.
    int windowWidth() const override { return 1920; }
    int windowHeight() const override { return 1080; }

    engine::Framebuffer& framebuffer() { return *framebuffer_; }

    // Optional so that it can be built late in SetUp and destroyed early by a test. After an early
    // reset the one in TearDown finds it empty and does nothing.
    std::optional<engine::Framebuffer> framebuffer_;
};

TEST_F(FramebufferTest, BoundItIsTheLogicalTargetAtTwiceTheResolution) {
    EXPECT_EQ(framebuffer().realSize(), vec2i(1920, 1080));
    framebuffer().begin();
    EXPECT_EQ(engine::targetWidth(), 960);
    EXPECT_EQ(engine::targetHeight(), 540);
    GLint glViewport[4] = {};
    platform::gl().glGetIntegerv(GL_VIEWPORT, glViewport);
    EXPECT_EQ(glViewport[2], 1920);
    EXPECT_EQ(glViewport[3], 1080);
    // The sprite camera follows the logical size, not the 1920 × 1080 viewport: x = 960 maps to 1
    // and y = 540 to -1, as y runs downwards.
    const vec4 corner = mapped(960, 540);
    EXPECT_FLOAT_EQ(corner.x(), 1);
    EXPECT_FLOAT_EQ(corner.y(), -1);

    // A logical pixel at the bottom-right corner covers the texture's last 2 × 2 texels.
    clearTo(0, 0, 0, 0);
    const engine::Texture texture = testing_support::texelTexture(1, 1, {white});
    engine::spriteBatch().draw(texture, vec4(959, 539, 1, 1));
    engine::spriteBatch().flush();
    const Pixels pixels(1920, 1080);
    EXPECT_EQ(pixels.at(1919, 1079), white);
    EXPECT_EQ(pixels.at(1918, 1078), white);
    EXPECT_EQ(pixels.at(1917, 1079), clear);

    framebuffer().end();
    EXPECT_EQ(engine::targetWidth(), 1920);
    EXPECT_EQ(engine::viewport().height, 1080);
    // Once end has run, the same camera maps window pixels, so the far corner is now (1920, 1080)
    // and no longer (960, 540).
    const vec4 windowCorner = mapped(1920, 1080);
    EXPECT_FLOAT_EQ(windowCorner.x(), 1);
    EXPECT_FLOAT_EQ(windowCorner.y(), -1);
}

// A border one texel wide, each side its own colour: shown in a window of the
// real size, every side must reach the window's edge pixels unblended.
TEST_F(FramebufferTest, PresentationShowsEveryTexel) {
    const engine::Texture texture = testing_support::texelTexture(1, 1, {white});
    framebuffer().begin();
    clearTo(0, 0, 0, 1);
    engine::SpriteBatch& batch = engine::spriteBatch();
    // Half a logical unit is one texel at twice the resolution; the right strip at 960 - 0.5 =
    // 959.5 thus fills texel column 1919.
    const float texel = 0.5f;
    batch.draw(texture, vec4(0, 0, 960, texel), {}, {0, 0}, 0, 0, vec4(1, 0, 0, 1));
    batch.draw(texture, vec4(0, 540 - texel, 960, texel), {}, {0, 0}, 0, 0, vec4(0, 1, 0, 1));
    // The side strips start one texel down and end one texel early, which leaves all four corners
    // to the top and bottom strips.
    batch.draw(texture, vec4(0, texel, texel, 540 - 2 * texel), {}, {0, 0}, 0, 0, vec4(0, 0, 1, 1));
    batch.draw(texture, vec4(960 - texel, texel, texel, 540 - 2 * texel));
    batch.flush();
    framebuffer().end();
    clearTo(0, 0, 0, 0);
    framebuffer().renderToScreen();

    const Pixels window(1920, 1080);
    // Columns 0 and 1919 are left out: just inside the top and bottom rows they hold the side
    // strips, not black.
    for (int x : {1, 960, 1918}) {
        EXPECT_EQ(window.at(x, 0), red) << "top row at x " << x;
        EXPECT_EQ(window.at(x, 1), black) << "below the top row at x " << x;
        EXPECT_EQ(window.at(x, 1079), green) << "bottom row at x " << x;
        EXPECT_EQ(window.at(x, 1078), black) << "above the bottom row at x " << x;
    }
    // Rows 0 and 1079 are left out for the same reason, since the top and bottom strips run the
    // full width.
    for (int y : {1, 540, 1078}) {
        EXPECT_EQ(window.at(0, y), blue) << "left column at y " << y;
        EXPECT_EQ(window.at(1, y), black) << "right of the left column at y " << y;
        EXPECT_EQ(window.at(1919, y), white) << "right column at y " << y;
        EXPECT_EQ(window.at(1918, y), black) << "left of the right column at y " << y;
    }
}

TEST_F(FramebufferTest, PendingSpritesAreDrawnBeneathThePresentation) {
    const engine::Texture texture = testing_support::texelTexture(1, 1, {white});
    framebuffer().begin();
    clearTo(0, 0, 0, 1);
    framebuffer().end();
    clearTo(0, 0, 0, 0);
    engine::SpriteBatch& batch = engine::spriteBatch();
    // Left unflushed, so renderToScreen has to send it before the picture. Were it still queued, a
    // later flush would paint white over (105, 105), which lies inside this 10 × 10 square.
    batch.draw(texture, vec4(100, 100, 10, 10));
    framebuffer().renderToScreen();
    EXPECT_EQ(batch.pendingQuads(), 0u);
    // The sprite went first: the opaque picture covers it.
    EXPECT_EQ(Pixels(1920, 1080).at(105, 105), black);
}

TEST_F(FramebufferTest, ResizeGivesStorageOfTwiceTheNewSize) {
    framebuffer().resize(vec2i(100, 50));
    EXPECT_EQ(framebuffer().size(), vec2i(100, 50));
    EXPECT_EQ(framebuffer().realSize(), vec2i(200, 100));
    framebuffer().begin();
    clearTo(0, 0, 1, 1);
    GLint width = 0;
    const platform::GlApi& gl = platform::gl();
    gl.glBindTexture(GL_TEXTURE_2D, framebuffer().colorTexture());
    // Asks OpenGL for the width of the texture's storage, which a resize that only changed the
    // recorded size would leave at 1920.
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 200);
    // The last texel of the new size must take the clear colour, so the viewport has to follow the
    // resize as well.
    EXPECT_EQ(Pixels(200, 100).at(199, 99), blue);
    framebuffer().end();
}

TEST_F(FramebufferTest, ReleasesItsObjectsWhenDestroyed) {
    // The names are copied first, because the accessor may not be used once the optional is empty.
    const GLuint fbo = framebuffer().id();
    const GLuint texture = framebuffer().colorTexture();
    const platform::GlApi& gl = platform::gl();
    // OpenGL reports a name as a framebuffer only after it has been bound once, so this must hold
    // first for the later false to mean a deletion.
    ASSERT_TRUE(gl.glIsFramebuffer(fbo));
    ASSERT_TRUE(gl.glIsTexture(texture));
    framebuffer_.reset();
    EXPECT_FALSE(gl.glIsFramebuffer(fbo));
    EXPECT_FALSE(gl.glIsTexture(texture));
}

}  // namespace
