/*
 * Checks SpriteBatch in two ways: by the vertices it has queued, before any drawing, and by the
 * pixels that appear after a flush. Each test queues quads with draw or drawFromAtlas, may look at
 * pendingVertices or pendingQuads, then flushes and reads the framebuffer that the fixture set up.
 * Vertices have to be inspected before the flush, because it empties the queue. Tests that draw
 * several cases clear the target between them so that no earlier picture shows through.
 */
#include "engine/render/batcher.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "engine/render/fbo.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/texture/atlas.hpp"
#include "support/needs.hpp"
#include "support/render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using engine::SpriteBatch;
using engine::Texture;
using omath::vec2;
using omath::vec4;
using testing_support::colorNear;
using testing_support::Pixels;
using testing_support::Rgba;
using testing_support::rgba;
using testing_support::texelTexture;

using namespace testing_support::colors;
using testing_support::clearTo;

// The quads land in a framebuffer of 128 × 80 logical pixels; each logical
// pixel is read at the centre of its 2 × 2 real pixels.
class SpriteBatchTest : public testing_support::RenderTest {
  protected:
    // The order matters: the base class goes first, since the framebuffer and the objects need a
    // loaded OpenGL, and the target has to be bound before it can be cleared.
    void SetUp() override {
        RenderTest::SetUp();
        target_.emplace(engine::mainWindow(), omath::vec2i(128, 80));
        target_->begin();
        clearTo(0, 0, 0, 0);
        objects_.emplace();
    }
    void TearDown() override {
        // Undoes SetUp in reverse, so the OpenGL objects are released before the base class tears
        // down what they depend on.
        objects_.reset();
        target_.reset();
        RenderTest::TearDown();
    }

    Pixels read() const { return Pixels(target_->realWidth(), target_->realHeight()); }
    // Logical pixel x covers the real pixels 2x and 2x + 1, and the second of them is read:
    // logical 59 reads real 119.
    static Rgba logical(const Pixels& pixels, int x, int y) { return pixels.at(2 * x + 1, 2 * y + 1); }

    // Made once OpenGL is loaded.
    struct Objects {
        SpriteBatch batch;
        Texture white = texelTexture(1, 1, {testing_support::colors::white});
    };

    // Optional because the fixture's members are constructed before SetUp runs, when OpenGL can't
    // be used yet.
    std::optional<engine::Framebuffer> target_;
    std::optional<Objects> objects_;

    SpriteBatch& batch() { return objects_->batch; }
    const Texture& whiteTexture() const { return objects_->white; }
};

TEST_F(SpriteBatchTest, QuadIsScaledToTheAreaAndPlacedByItsOrigin) {
    // Origin (50, 25) of a 100 × 50 quad lands on (10, 20): x from -40 to 60, y from -5 to 45.
    batch().draw(whiteTexture(), vec4(10, 20, 100, 50), {}, vec2(50, 25));
    const std::span<const float> v = batch().pendingVertices();
    ASSERT_EQ(v.size(), SpriteBatch::floatsPerQuad);
    // Two triangles in the order bottom-left, top-right, top-left, then bottom-left, bottom-right,
    // top-right, with y growing downwards. Other tests rely on this order when they pick out
    // vertices 2 and 4.
    const float corners[6][2] = {{-40, 45}, {60, -5}, {-40, -5}, {-40, 45}, {60, 45}, {60, -5}};
    for (std::size_t i = 0; i < 6; ++i) {
        // A vertex takes 8 floats, with the position in the first two and the texture coordinates
        // in the next two.
        EXPECT_FLOAT_EQ(v[i * 8], corners[i][0]) << "vertex " << i;
        EXPECT_FLOAT_EQ(v[i * 8 + 1], corners[i][1]) << "vertex " << i;
    }
    batch().flush();
    const Pixels pixels = read();
    EXPECT_EQ(logical(pixels, 0, 0), white);
    // Pixel 59, 44 is the last one inside, as the quad ends at x 60 and y 45; the two checks after
    // it step over one edge each.
    EXPECT_EQ(logical(pixels, 59, 44), white);
    EXPECT_EQ(logical(pixels, 60, 44), clear);
    EXPECT_EQ(logical(pixels, 59, 45), clear);
}

TEST_F(SpriteBatchTest, TextureCoordinatesAreInsetTexelsSwappedByTheFlipBits) {
    const Texture texture(std::vector<std::uint8_t>(256 * 128 * 4, 0), 256, 128);
    struct Case {
        int flip;
        float left, right, top, bottom;
    };
    // Coordinates are in texels, not in 0 to 1. They start 0.05 inside the near edge and end 0.1
    // before the far one, so a width of 256 gives 0.05 to 255.9. A flip swaps the two ends of its
    // axis and leaves the positions alone.
    const Case cases[] = {
        {engine::SpriteFlip::none, 0.05f, 255.9f, 0.05f, 127.9f},
        {engine::SpriteFlip::horizontal, 255.9f, 0.05f, 0.05f, 127.9f},
        {engine::SpriteFlip::vertical, 0.05f, 255.9f, 127.9f, 0.05f},
        {engine::SpriteFlip::horizontal | engine::SpriteFlip::vertical, 255.9f, 0.05f, 127.9f, 0.05f},
        // Bits beyond the two flips are ignored.
        {4, 0.05f, 255.9f, 0.05f, 127.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flip);
        batch().draw(texture, vec4(0, 0, 10, 10), {}, vec2(0, 0), 0, c.flip);
        const std::span<const float> v = batch().pendingVertices();
        // Vertex 2 is the top-left corner, vertex 4 the bottom-right one.
        EXPECT_FLOAT_EQ(v[2 * 8 + 2], c.left);
        EXPECT_FLOAT_EQ(v[2 * 8 + 3], c.top);
        EXPECT_FLOAT_EQ(v[4 * 8 + 2], c.right);
        EXPECT_FLOAT_EQ(v[4 * 8 + 3], c.bottom);
        // Empties the queue so that the next case's quad is again the first, which the fixed
        // vertex indices above depend on.
        batch().flush();
    }
}

TEST_F(SpriteBatchTest, FlipsMirrorThePicture) {
    const Texture quadrants = texelTexture(2, 2, {red, green, blue, white});
    struct Case {
        int flip;
        Rgba topLeft, topRight, bottomLeft, bottomRight;
    };
    const Case cases[] = {
        {engine::SpriteFlip::none, red, green, blue, white},
        {engine::SpriteFlip::horizontal, green, red, white, blue},
        {engine::SpriteFlip::vertical, blue, white, red, green},
        {engine::SpriteFlip::horizontal | engine::SpriteFlip::vertical, white, blue, green, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flip);
        clearTo(0, 0, 0, 0);
        batch().draw(quadrants, vec4(10, 10, 20, 20), {}, vec2(0, 0), 0, c.flip);
        batch().flush();
        const Pixels pixels = read();
        // Each texel covers 10 × 10 pixels and the colours meet at 20. Points 12 and 27 keep well
        // away from that seam, where filtering could mix neighbours.
        EXPECT_EQ(logical(pixels, 12, 12), c.topLeft);
        EXPECT_EQ(logical(pixels, 27, 12), c.topRight);
        EXPECT_EQ(logical(pixels, 12, 27), c.bottomLeft);
        EXPECT_EQ(logical(pixels, 27, 27), c.bottomRight);
    }
}

TEST_F(SpriteBatchTest, RotationTurnsAboutTheOrigin) {
    // Red left half, green right half: after a quarter turn the left half is on top.
    const Texture halves = texelTexture(2, 1, {red, green});
    const float quarter = std::numbers::pi_v<float> / 2;
    struct Case {
        const char* what;
        vec2 origin;
        float rotation;
        // Inside the turned quad: a point of its red and one of its green half.
        int redX, redY, greenX, greenY;
        int outsideX, outsideY;
    };
    // A positive angle turns clockwise on screen: a point x, y of the quad, measured from its
    // corner, lands on 60 - y, 40 + x when turned about that corner. Red, at x 0 to 10, thus ends
    // at y 40 to 50, above green. The outside point 65, 45 would be covered if the quad had not
    // been turned.
    const Case cases[] = {
        // 20 × 10 at (60, 40) turned about its corner covers x 50..60, y 40..60.
        {"about the corner", vec2(0, 0), quarter, 55, 44, 55, 56, 65, 45},
        // About its centre it covers x 55..65, y 30..50.
        {"about the centre", vec2(10, 5), quarter, 60, 34, 60, 46, 70, 40},
        {"unturned", vec2(0, 0), 0, 62, 45, 77, 45, 55, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTo(0, 0, 0, 0);
        batch().draw(halves, vec4(60, 40, 20, 10), {}, c.origin, c.rotation);
        batch().flush();
        const Pixels pixels = read();
        EXPECT_EQ(logical(pixels, c.redX, c.redY), red);
        EXPECT_EQ(logical(pixels, c.greenX, c.greenY), green);
        EXPECT_EQ(logical(pixels, c.outsideX, c.outsideY), clear);
    }
}

TEST_F(SpriteBatchTest, ColourTintsAndBlendsAsPremultipliedAlpha) {
    const Texture halfRed = texelTexture(1, 1, {{255, 0, 0, 128}});
    clearTo(0, 0, 1, 1);
    // Tint: the sample times the colour.
    batch().draw(whiteTexture(), vec4(0, 0, 10, 10), {}, vec2(0, 0), 0, 0, vec4(1, 0.5f, 0.25f, 1));
    // Half-transparent white given premultiplied: added to half of the blue.
    batch().draw(whiteTexture(), vec4(20, 0, 10, 10), {}, vec2(0, 0), 0, 0, vec4(0.5f, 0.5f, 0.5f, 0.5f));
    // A straight-alpha texel is taken as premultiplied too: its red is added unscaled.
    batch().draw(halfRed, vec4(40, 0, 10, 10));
    // Blending adds the source to the background times one minus the source's alpha. The second
    // quad gives 0.5 + 0 for red and green and 0.5 + 0.5 for blue. The third keeps its red at 1,
    // where straight alpha would have halved it, and lets 1 - 128/255 of the blue through.
    batch().flush();
    const Pixels pixels = read();
    EXPECT_TRUE(colorNear(logical(pixels, 5, 5), rgba(1, 0.5, 0.25)));
    EXPECT_TRUE(colorNear(logical(pixels, 25, 5), rgba(0.5, 0.5, 1)));
    EXPECT_TRUE(colorNear(logical(pixels, 45, 5), rgba(1, 0, 1 - 128 / 255.0)));
}

TEST_F(SpriteBatchTest, OneDrawCallPerRunOfOneTexture) {
    const Texture other = texelTexture(1, 1, {red});
    batch().draw(whiteTexture(), vec4(0, 0, 10, 10));
    batch().draw(whiteTexture(), vec4(0, 0, 10, 10));
    EXPECT_EQ(batch().pendingQuads(), 2u);
    // A new texture draws the run before it; the earlier texture again starts a third.
    batch().draw(other, vec4(0, 0, 10, 10));
    EXPECT_EQ(batch().pendingQuads(), 1u);
    batch().draw(whiteTexture(), vec4(5, 0, 10, 10));
    EXPECT_EQ(batch().pendingQuads(), 1u);
    batch().flush();
    EXPECT_EQ(batch().pendingQuads(), 0u);
    const Pixels pixels = read();
    // The quads overlap, so the colours also show that the drawing order is kept: red covers the
    // first run at x 2, and the last white quad covers red from x 5 on.
    EXPECT_EQ(logical(pixels, 2, 2), red);
    EXPECT_EQ(logical(pixels, 7, 2), white);
}

TEST_F(SpriteBatchTest, AFullBatchIsDrawnBeforeTheNextQuad) {
    // One logical pixel per quad, row by row: 10,001 quads fill 78 rows and a bit.
    const int quads = static_cast<int>(SpriteBatch::maxQuads) + 1;
    // Quad 9,999 goes to column 15 of row 78 and quad 10,000 to column 16, still within the 80
    // rows of the target.
    const auto place = [](int i) {
        return vec4(static_cast<float>(i % 128), static_cast<float>(i / 128), 1, 1);
    };
    for (int i = 0; i < quads; ++i) batch().draw(whiteTexture(), place(i));
    // Adding the quad that no longer fits draws the 10,000 before it and leaves just the new one
    // waiting.
    EXPECT_EQ(batch().pendingQuads(), 1u);
    const auto drawn = [&](const Pixels& pixels, int i) {
        const vec4 at = place(i);
        return logical(pixels, static_cast<int>(at.x()), static_cast<int>(at.y())) == white;
    };
    {
        const Pixels pixels = read();
        EXPECT_TRUE(drawn(pixels, 0));
        EXPECT_TRUE(drawn(pixels, quads - 2));
        EXPECT_FALSE(drawn(pixels, quads - 1)) << "the last quad waits for the next flush";
    }
    batch().flush();
    const Pixels pixels = read();
    int missing = 0;
    // Counted rather than checked one by one, so a lost batch gives a single failure instead of
    // thousands.
    for (int i = 0; i < quads; ++i) missing += drawn(pixels, i) ? 0 : 1;
    EXPECT_EQ(missing, 0);
    // The pixel after the last quad stays clear, which shows that nothing was drawn beyond the
    // queue.
    EXPECT_FALSE(drawn(pixels, quads));
}

TEST_F(SpriteBatchTest, DrawsWithoutDepthTestAndRestoresIt) {
    const platform::GlApi& gl = platform::gl();
    // A depth buffer that rejects everything: only a draw without depth testing passes.
    gl.glClearDepth(0);
    clearTo(0, 0, 0, 0);
    // Resets only the value used by later clears; the depth buffer itself keeps the zeros just
    // written.
    gl.glClearDepth(1);
    gl.glEnable(GL_DEPTH_TEST);
    batch().flush();
    // A flush with nothing queued turns depth testing off and blending on and returns with them
    // so. Code that relies on either state has to set it again after such a flush.
    EXPECT_FALSE(gl.glIsEnabled(GL_DEPTH_TEST)) << "an empty flush leaves depth testing off";
    EXPECT_TRUE(gl.glIsEnabled(GL_BLEND));
    batch().draw(whiteTexture(), vec4(0, 0, 10, 10));
    batch().flush();
    // Depth testing was off just before this draw and is on afterwards, so the flush ends in a
    // fixed state and doesn't put back the one it found.
    EXPECT_TRUE(gl.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(gl.glIsEnabled(GL_BLEND));
    EXPECT_EQ(logical(read(), 5, 5), white);
}

// Two images one above the other in a page: a region's source is clamped to
// its own rectangle and never shows the neighbour.
TEST_F(SpriteBatchTest, AtlasEntriesDrawTheirOwnRegion) {
    engine::AtlasCollection& atlases = engine::atlasCollection();
    // Fills the top of the page with red, so that a coordinate straying above the second image
    // would pick up a colour that image doesn't have.
    atlases.add("left", {testing_support::solidImage(4, 4, red), 4, 4});
    std::vector<std::uint8_t> halves = testing_support::solidImage(4, 4, green);
    for (int y = 0; y < 4; ++y) {
        for (int x = 2; x < 4; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 4 + x) * 4;
            // Turns columns 2 and 3 from green to blue and leaves alpha alone. For x 2, y 0 the
            // texel starts at byte 8, so bytes 9 and 10 change.
            halves[i + 1] = 0;
            halves[i + 2] = 255;
        }
    }
    const engine::AtlasIndex& right = atlases.add("right", {halves, 4, 4});
    // The expected coordinates below hold only if the second image sits at y 4 to 8 of the page,
    // so a different placement stops the test here.
    ASSERT_EQ(right.area, vec4(0, 4, 4, 4));
    struct Case {
        const char* what;
        vec4 source;
        Rgba leftColor, rightColor;
        float uvLeft, uvRight;
    };
    // A source is measured from the region's own corner, and an empty one stands for the whole
    // region. The oversized one is cut down to 0 to 4 and gives the same coordinates as the first
    // case, while a start at x 2 moves the left edge to 2.05.
    const Case cases[] = {
        {"whole region", vec4(), green, blue, 0.05f, 3.9f},
        {"clamped to the region", vec4(-5, 0, 1000, 1000), green, blue, 0.05f, 3.9f},
        {"right half", vec4(2, 0, 2, 4), blue, blue, 2.05f, 3.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTo(0, 0, 0, 0);
        batch().drawFromAtlas("right", vec4(0, 0, 40, 40), c.source);
        const std::span<const float> v = batch().pendingVertices();
        EXPECT_FLOAT_EQ(v[2 * 8 + 2], c.uvLeft);
        EXPECT_FLOAT_EQ(v[4 * 8 + 2], c.uvRight);
        // The region starts at y 4, so the inset coordinates run from 4.05 to 7.9 in each case,
        // even for the source 1000 high.
        EXPECT_FLOAT_EQ(v[2 * 8 + 3], 4.05f);
        EXPECT_FLOAT_EQ(v[4 * 8 + 3], 7.9f);
        batch().flush();
        const Pixels pixels = read();
        EXPECT_EQ(logical(pixels, 1, 20), c.leftColor);
        EXPECT_EQ(logical(pixels, 38, 20), c.rightColor);
    }
}

}  // namespace
