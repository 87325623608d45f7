/*
 * Checks how named images are packed into large texture pages. A collection opens a page when no
 * existing one has room, copies the image in and hands back an entry with the page, the pixel area
 * and the texture coordinates. The tests follow names, free space and the page count through
 * adding, removing and failing, and read texels back from OpenGL to see that the pixels landed
 * where the entry says. Most use tiny pages, so that a page fills after one or two images.
 */
#include "engine/render/texture/atlas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/error.hpp"
#include "support/needs.hpp"
#include "support/render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using engine::AtlasCollection;
using engine::ImageData;
using omath::vec2i;
using omath::vec4;
using testing_support::Rgba;

ImageData solid(int width, int height, const Rgba& color) {
    return {testing_support::solidImage(width, height, color), width, height};
}

// The page's texels of a pixel rectangle, RGBA rows top first.
std::vector<Rgba> readBack(const engine::TextureAtlas& page, const vec4& area) {
    const vec2i size = page.size();
    // Holds the whole page at 4 bytes a texel, whatever the size of the area. That suits the small
    // pages used here, 1024 bytes for 16 × 16.
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(size.x() * size.y() * 4));
    page.bind(0);
    const platform::GlApi& gl = platform::gl();
    // Rows are packed without padding, which the index below depends on.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    std::vector<Rgba> rect;
    for (int y = static_cast<int>(area.y()); y < static_cast<int>(area.y() + area.w()); ++y) {
        for (int x = static_cast<int>(area.x()); x < static_cast<int>(area.x() + area.z()); ++x) {
            // Counts whole rows first: texel (4, 2) of a page 16 wide starts at byte (2 × 16 + 4)
            // × 4 = 144.
            const std::size_t i = static_cast<std::size_t>((y * size.x() + x) * 4);
            rect.push_back({texels[i], texels[i + 1], texels[i + 2], texels[i + 3]});
        }
    }
    return rect;
}

class AtlasTest : public testing_support::RenderTest {};

// The first image opens page 0 of the real page size and lands in its corner.
TEST_F(AtlasTest, FirstImageOpensTheFirstPage) {
    AtlasCollection atlases;
    // Constructing a collection opens no page; that waits for the first image.
    EXPECT_EQ(atlases.pageCount(), 0u);
    testing::internal::CaptureStdout();
    const engine::AtlasIndex entry = atlases.add("ui/speechbox", solid(100, 50, {10, 20, 30, 255}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[AtlasCollection] info: All atlases were out of space, creating new atlas 0...\n");
    ASSERT_EQ(atlases.pageCount(), 1u);
    EXPECT_EQ(atlases.page(0).size(), vec2i(8192, 8192));
    EXPECT_EQ(entry.atlas, &atlases.page(0));
    EXPECT_EQ(entry.area, vec4(0, 0, 100, 50));
    // Unlike the area, the texture coordinates hold two corners, left and top then right and
    // bottom, each divided by the page size.
    EXPECT_EQ(entry.uv, vec4(0, 0, 100.0f / 8192, 50.0f / 8192));
    EXPECT_TRUE(atlases.has("ui/speechbox"));
    EXPECT_EQ(atlases.get("ui/speechbox").area, entry.area);

    GLint filter = 0;
    // Queries the texture currently bound, so it counts on the page still being bound after the
    // calls above.
    platform::gl().glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
}

TEST_F(AtlasTest, ImagesArePackedIntoThePageTexture) {
    AtlasCollection atlases(vec2i(16, 16));
    const engine::AtlasIndex red = atlases.add("red", solid(4, 3, {255, 0, 0, 255}));
    // Placed directly beside the first image with no gap, so it spans x 4 to 9 and its right
    // coordinate is 9 / 16. The half alpha must come back as 128 with the blue still 255, so
    // colours are not multiplied by alpha.
    const engine::AtlasIndex half = atlases.add("half", solid(5, 2, {0, 0, 255, 128}));
    EXPECT_EQ(red.area, vec4(0, 0, 4, 3));
    EXPECT_EQ(half.area, vec4(4, 0, 5, 2));
    EXPECT_EQ(half.uv, vec4(4.0f / 16, 0, 9.0f / 16, 2.0f / 16));
    EXPECT_EQ(readBack(atlases.page(0), red.area), std::vector<Rgba>(12, Rgba{255, 0, 0, 255}));
    EXPECT_EQ(readBack(atlases.page(0), half.area), std::vector<Rgba>(10, Rgba{0, 0, 255, 128}));
    // Around them the page is still blank.
    EXPECT_EQ(readBack(atlases.page(0), vec4(4, 2, 5, 1)), std::vector<Rgba>(5, Rgba{}));
    // These are the rows right below each image, row 2 under the one two rows high and row 3 under
    // the one three rows high, where one row too many would show.
    EXPECT_EQ(readBack(atlases.page(0), vec4(0, 3, 4, 1)), std::vector<Rgba>(4, Rgba{}));
}

TEST_F(AtlasTest, AFullPageOpensTheNext) {
    AtlasCollection atlases(vec2i(8, 8));
    // Leaves a strip of 8 × 2, too low for the 4 × 4 image that follows. It is added before the
    // capture starts, so the message for page 0 stays out of the compared text.
    atlases.add("a", solid(8, 6, {1, 1, 1, 255}));
    testing::internal::CaptureStdout();
    const engine::AtlasIndex b = atlases.add("b", solid(4, 4, {2, 2, 2, 255}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[AtlasCollection] info: All atlases were out of space, creating new atlas 1...\n");
    ASSERT_EQ(atlases.pageCount(), 2u);
    EXPECT_EQ(b.atlas, &atlases.page(1));
    EXPECT_EQ(b.area, vec4(0, 0, 4, 4));
    // Page 0 still takes what fits it; the entry keeps pointing at its page.
    const engine::AtlasIndex c = atlases.add("c", solid(8, 2, {3, 3, 3, 255}));
    EXPECT_EQ(c.atlas, &atlases.page(0));
    EXPECT_EQ(c.area, vec4(0, 6, 8, 2));
    EXPECT_EQ(atlases.get("b").atlas, &atlases.page(1));
    EXPECT_EQ(readBack(atlases.page(1), b.area), std::vector<Rgba>(16, Rgba{2, 2, 2, 255}));
}

TEST_F(AtlasTest, NamesAreUniqueUntilRemoved) {
    AtlasCollection atlases(vec2i(8, 8));
    atlases.add("bg/sky", solid(8, 8, {9, 9, 9, 255}));
    try {
        // The page is full, yet the repeated name must fail before room is sought: the page count
        // is still 1 at the end of this part.
        atlases.add("bg/sky", solid(1, 1, {}));
        ADD_FAILURE() << "added twice";
    } catch (const engine::EngineError& error) {
        EXPECT_STREQ(error.what(), "Texture with name 'bg/sky' is already in the atlas collection");
    }
    atlases.remove("bg/sky");
    // Removing a name that was never added is not an error.
    atlases.remove("never added");
    EXPECT_FALSE(atlases.has("bg/sky"));
    EXPECT_THROW(atlases.get("bg/sky"), engine::EngineError);
    // The space is free again: the page takes a new image of its whole size.
    const engine::AtlasIndex again = atlases.add("bg/sky", solid(8, 8, {7, 7, 7, 255}));
    EXPECT_EQ(again.atlas, &atlases.page(0));
    EXPECT_EQ(atlases.pageCount(), 1u);

    // A page used on its own keeps the same rule for names, without a collection around it.
    engine::TextureAtlas page(vec2i(8, 8));
    page.add("x", solid(1, 1, {}));
    EXPECT_THROW(page.add("x", solid(1, 1, {})), engine::EngineError);
    page.clear();
    EXPECT_THROW(page.get("x"), engine::EngineError);
    // Clearing gives back the space as well as the names, or an image of the full page size would
    // not fit.
    EXPECT_EQ(page.add("x", solid(8, 8, {})).area, vec4(0, 0, 8, 8));
}

TEST_F(AtlasTest, ImagesLargerThanAPageFailWithTheBoundsMessage) {
    AtlasCollection atlases(vec2i(64, 64));
    struct Case {
        int width, height;
        const char* message;
    };
    // The number in the message is where the image would end when placed at the corner: 0 + 90
    // across in the first case, 0 + 65 down in the second. The other side fits in both, so each
    // case reaches one check only.
    const Case cases[] = {
        {90, 10, "x offset is out of bounds (xoffset=90, xbound=64)"},
        {10, 65, "y offset is out of bounds (yoffset=65, ybound=64)"},
    };
    for (const Case& c : cases) {
        try {
            atlases.add("large", solid(c.width, c.height, {}));
            ADD_FAILURE() << "added";
        } catch (const engine::EngineError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // A failed add must not leave its name behind.
        EXPECT_FALSE(atlases.has("large"));
    }
    // Two images that fit nowhere leave a single page; a new one is not opened for every failed
    // attempt.
    EXPECT_EQ(atlases.pageCount(), 1u);
}

TEST_F(AtlasTest, FilteringReachesEveryPage) {
    AtlasCollection atlases(vec2i(4, 4));
    atlases.add("a", solid(4, 4, {}));
    atlases.setFiltering(GL_LINEAR);
    // The first image fills its page, so this one opens a second after the filter was set. The new
    // page has to take over the setting, just as the existing one had to change.
    atlases.add("b", solid(4, 4, {}));
    const platform::GlApi& gl = platform::gl();
    for (std::size_t i = 0; i < 2; ++i) {
        atlases.page(i).bind(0);
        GLint filter = 0;
        gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
        EXPECT_EQ(filter, GL_LINEAR) << "page " << i;
    }
}

TEST_F(AtlasTest, FilesAreDecodedIntoThePage) {
    AtlasCollection atlases(vec2i(16, 16));
    const std::filesystem::path images = std::filesystem::path(OM_TEST_FIXTURES) / "images";
    const engine::AtlasIndex entry = atlases.addFile("corners", images / "corners.png");
    EXPECT_EQ(entry.area, vec4(0, 0, 4, 4));
    const std::vector<Rgba> texels = readBack(atlases.page(0), entry.area);
    EXPECT_EQ(texels[0], (Rgba{255, 0, 0, 255}));
    // Rows come top first, so in this 4 × 4 image index 0 is the top-left texel and 15 the
    // bottom-right. Checking both ends shows that the picture is not flipped.
    EXPECT_EQ(texels[15], (Rgba{255, 255, 255, 255}));
    EXPECT_THROW(atlases.addFile("missing", images / "missing.png"), engine::EngineError);
}

}  // namespace
