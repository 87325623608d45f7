/*
 * Checks where engine::Label places its text and what it draws. The geometry tests compare area()
 * and bounds() with the default font's own measure. The drawing test renders the same text once
 * through the font and once through the label, reads the window back and compares the boxes of
 * inked pixels. The default font is shared and keeps the last size set on it, so tests set it to
 * 10 on purpose before asking the label, which has to choose its own size.
 */
#include "engine/ui/widgets/label.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/render/texture/font.hpp"
#include "platform/utf8.hpp"
#include "support/font_system.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

using engine::Label;
using omath::vec2;
using omath::vec4;
using omath::vec4i;
using testing_support::Pixels;

// A widget that only places its children.
class Panel : public engine::Widget {
  public:
    using Widget::Widget;
    void onUpdate() override {}
    void draw() override {}
    vec4 bounds() const override { return {0, 0, 0, 0}; }
    vec4i area() const override { return {0, 0, 0, 0}; }
};

class LabelTest : public testing::Test {
  protected:
    static constexpr int width = 320;
    static constexpr int height = 200;

    void SetUp() override { testing_support::openWindowWithFonts(width, height); }
    void TearDown() override {
        EXPECT_EQ(platform::gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        testing_support::closeWindowWithFonts();
    }

    // The default font's measure of a text at a size, truncated.
    static vec2 measured(const std::u32string& text, int size) {
        engine::Font& font = engine::defaultFont();
        // This changes the shared font and is not undone, so callers that depend on the font's
        // size must set it again afterwards.
        font.setSize(size);
        const vec2 m = font.measure(text);
        return vec2(static_cast<float>(static_cast<int>(m.x())), static_cast<float>(static_cast<int>(m.y())));
    }
};

TEST_F(LabelTest, TheAreaIsTheMeasuredTextAtTheAbsolutePositionAndTheBoundsAddAMargin) {
    struct Case {
        const char* text;
        std::uint32_t size;
        vec2 position;
        // Only x and y are compared; the two zeros are placeholders, since the extent comes from
        // measured().
        vec4i corner;
    };
    Panel parent("panel");
    parent.position = vec2(4, 8);
    // The corner is the sum of both positions cut towards zero: 8 + 12.7 = 20.7 gives 20, and 4 -
    // 7.5 = -3.5 gives -3, where rounding down would give -4.
    for (const Case c : {Case{"ok", 24, vec2(6, 12.7f), {10, 20, 0, 0}},
                         Case{"two\nlines", 16, vec2(-7.5f, -5.1f), {-3, 2, 0, 0}},
                         Case{"", 30, vec2(0, 0), {4, 8, 0, 0}}}) {
        SCOPED_TRACE(c.text);
        Label label("ok", c.text, c.size);
        label.position = c.position;
        label.setParent(&parent);
        // The label measures at its own size, whatever size the font was left at.
        engine::defaultFont().setSize(10);
        const vec2 size = measured(platform::toCodePoints(c.text), static_cast<int>(c.size));
        // measured() left the font at the label's size, and with that area() could come out right
        // without setting a size at all.
        engine::defaultFont().setSize(10);

        const vec4i area = label.area();
        EXPECT_EQ(area.x(), c.corner.x());
        EXPECT_EQ(area.y(), c.corner.y());
        EXPECT_EQ(static_cast<float>(area.z()), size.x());
        EXPECT_EQ(static_cast<float>(area.w()), size.y());
        // The margin is 4 on each side, so the corner moves from (10, 20) to (6, 16) and width and
        // height grow by 8.
        EXPECT_EQ(label.bounds(), vec4(static_cast<float>(c.corner.x()) - 4,
                                       static_cast<float>(c.corner.y()) - 4, size.x() + 8, size.y() + 8));
    }
    // Each label was destroyed at the end of its pass and has to take itself off the parent's
    // list.
    EXPECT_TRUE(parent.children().empty());
}

TEST_F(LabelTest, AMultiLineTextIsOneLineHeightTallerPerLine) {
    Label one("one", "Ab", 20);
    Label two("two", "Ab\nAb", 20);
    EXPECT_EQ(two.area().z(), one.area().z());
    // The second line adds a full line height, 2 x 29 = 58, while the width stays that of the
    // widest line.
    EXPECT_EQ(two.area().w(), 2 * one.area().w());
    EXPECT_EQ(one.area().w(), 29);  // M+ 1 Medium's line spacing at 20 pixels
}

// The text's line box starts at the corner of the bounds: the ink lies the
// margin up and left of where the same text's line box at the area's corner
// puts it. The text is white.
TEST_F(LabelTest, DrawingPutsWhiteTextAtTheCornerOfItsBoundsAndFlushesIt) {
    Panel parent("panel");
    parent.position = vec2(30, 20);
    Label label("hello", "Hello", 24);
    label.position = vec2(10, 10);
    label.setParent(&parent);

    // Only the parent moves between the passes. The label's corner goes from (40, 30) to (160,
    // 120), so a position remembered from the first pass would fail the second.
    for (const vec2 parentAt : {vec2(30, 20), vec2(150, 110)}) {
        SCOPED_TRACE(parentAt.x());
        parent.position = parentAt;
        const vec4i area = label.area();
        testing_support::clearToBlack();
        engine::Font& font = engine::defaultFont();
        font.setSize(24);
        // The reference picture: the same text and size, drawn straight through the font at the
        // corner of the area.
        font.draw(platform::toCodePoints("Hello"),
                  vec2(static_cast<float>(area.x()), static_cast<float>(area.y())), vec4(1, 1, 1, 1));
        font.flush();
        const Pixels::Box atArea = Pixels::read(width, height).ink();
        ASSERT_FALSE(atArea.empty());

        testing_support::clearToBlack();
        font.setSize(10);
        label.draw();
        // No quads may be left waiting, otherwise the text would be missing from the pixels read
        // next.
        EXPECT_EQ(font.pendingQuads(), 0u);
        const Pixels pixels = Pixels::read(width, height);
        const Pixels::Box ink = pixels.ink();
        ASSERT_FALSE(ink.empty());
        // Text and size are the same in both pictures, so all four edges must move by exactly the
        // margin of 4.
        EXPECT_EQ(ink.left, atArea.left - 4);
        EXPECT_EQ(ink.top, atArea.top - 4);
        EXPECT_EQ(ink.right, atArea.right - 4);
        EXPECT_EQ(ink.bottom, atArea.bottom - 4);
        // Inside the bounds.
        const vec4 bounds = label.bounds();
        EXPECT_GE(ink.left, static_cast<int>(bounds.x()));
        EXPECT_GE(ink.top, static_cast<int>(bounds.y()));
        EXPECT_LE(ink.right, static_cast<int>(bounds.x() + bounds.z()));
        EXPECT_LE(ink.bottom, static_cast<int>(bounds.y() + bounds.w()));
        // The H's stem is solid white.
        bool white = false;
        // Searches the middle row from left to right and stops at the first pure white pixel.
        // Blended edge pixels do not count, and one solid pixel is enough.
        for (int x = ink.left; x < ink.right && !white; ++x) {
            white = pixels.at(x, (ink.top + ink.bottom) / 2) == testing_support::Rgba{255, 255, 255, 255};
        }
        EXPECT_TRUE(white);
    }
}

}  // namespace
