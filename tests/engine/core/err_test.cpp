/*
 * Checks how an error message is split into lines, placed around an origin and drawn, and how the
 * process ends when that screen fails as well. The line-splitting tests open no window; the
 * fixture opens one of 960 by 540 with fonts for the rest. A test sets the message first and then
 * reads lines, offsets and origin back, because these follow from the current message. The drawing
 * test compares ink found in the pixels with positions worked out from the same font. The last
 * test starts whole games in child processes, since a fatal end would take the test program with
 * it.
 */
#include "engine/core/err.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/window.hpp"
#include "engine/game.hpp"
#include "engine/render/texture/font.hpp"
#include "platform/utf8.hpp"
#include "support/death.hpp"
#include "support/font_system.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

using omath::vec2;
using testing_support::Pixels;

constexpr const char* noContent =
    "Game content not found!\nMake sure the runtime executable is in the game directory.";
// Mplus1-Medium's line height at size 20.
constexpr float lineHeight = 29;

TEST(ErrorLines, SplitAtEveryLineFeed) {
    struct Case {
        std::string message;
        // The views point at string literals, so they stay valid for the whole test.
        std::vector<std::string_view> lines;
    };
    // A line feed separates lines rather than ending them, so n of them give n + 1 lines: two
    // alone give three empty lines, and an empty message still gives one. A carriage return stays
    // at the end of its line.
    const Case cases[] = {
        {"one line", {"one line"}}, {"a\nb", {"a", "b"}},   {"a\r\nb", {"a\r", "b"}}, {"", {""}},
        {"a\n", {"a", ""}},         {"\n\n", {"", "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::splitErrorLines(c.message), c.lines) << testing::PrintToString(c.message);
    }
}

TEST(ErrorLines, TheBuildVersionComesFromTheBuild) {
    EXPECT_STRNE(engine::buildVersion(), "");
    EXPECT_STRNE(engine::buildVersion(), "unknown");
}

class ErrorScreen : public testing::Test {
  protected:
    static constexpr int width = 960;
    static constexpr int height = 540;

    void SetUp() override { testing_support::openWindowWithFonts(width, height); }
    void TearDown() override { testing_support::closeWindowWithFonts(); }
};

TEST_F(ErrorScreen, EachLineIsCentredOnItsOwnWidthAroundTheOrigin) {
    engine::Font& font = engine::defaultFont();
    ASSERT_EQ(font.size(), 10);
    // The escapes are the UTF-8 bytes of ü and ß. The literal is cut before the last letter
    // because a hex escape takes in every hex digit that follows, and e is one.
    engine::setErrorMessage(
        "First line\r\nsecond, longer line\nGr\xC3\xBC\xC3\x9F"
        "e");
    // The font reported size 10 before the message was set, so the expected widths below have to
    // be measured after that call, in the state checked here.
    EXPECT_EQ(font.metrics(), vec2(20, lineHeight));

    const std::vector<std::u32string> lines = {U"First line\r", U"second, longer line", U"Grüße"};
    ASSERT_EQ(engine::errorLines(), lines);
    const std::vector<vec2>& offsets = engine::errorLineOffsets();
    ASSERT_EQ(offsets.size(), 3u);
    // The first line sits 10 above the origin and line i after it i line heights below, at 29 and
    // 58. The first gap is therefore 39, the next 29.
    const float heights[] = {-10, lineHeight, 2 * lineHeight};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(offsets[i], vec2(-font.measure(lines[i]).x() / 2, heights[i])) << i;
    }
    EXPECT_NE(offsets[0].x(), offsets[1].x());

    // (960 / 2, 540 / 2 - 1.5 line heights)
    EXPECT_EQ(engine::errorScreenOrigin(), vec2(480, 270 - 1.5f * lineHeight));
    // A new message replaces the old one, so one offset is left, not four.
    engine::setErrorMessage("single");
    EXPECT_EQ(engine::errorLineOffsets(), (std::vector<vec2>{vec2(-font.measure(U"single").x() / 2, -10)}));
}

// Drawn for real: the headline and the longer second line each centred on
// x = 480, the headline ending at its baseline above the origin and the second
// line one line height below it, the version at (8, 8) and nothing else.
TEST_F(ErrorScreen, TheNoContentMessageLandsCentredInTwoLines) {
    engine::setErrorMessage(noContent);
    engine::drawErrorScreen();
    const Pixels pixels = Pixels::read(width, height);

    engine::Font& font = engine::defaultFont();
    // This is 270 - 43.5 = 226.5, which puts the top of the headline's box at 216.5 and that of
    // the second line at 255.5.
    const float originY = 270 - 1.5f * lineHeight;
    struct Line {
        std::u32string text;
        float top;
    };
    const Line lines[] = {
        {U"Game content not found!", originY - 10},
        {U"Make sure the runtime executable is in the game directory.", originY + lineHeight}};
    int previousWidth = 0;
    for (const Line& line : lines) {
        SCOPED_TRACE(platform::toUtf8(line.text));
        const float advance = font.measure(line.text).x();
        const auto top = static_cast<int>(std::floor(line.top));
        // Forty rows from the top hold one line's ink alone. The headline is searched from row 216
        // to 256, while the second line's capitals start half a line under 255.5, near 270.
        const Pixels::Box ink = pixels.ink(0, top, width, top + 40);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.left, static_cast<int>(480 - advance / 2) - 1);
        EXPECT_LE(ink.right, static_cast<int>(480 + advance / 2) + 1);
        // The two edges add up to 960 when the middle is at 480. The sum doubles the error, so 4
        // lets the middle be 2 pixels off.
        EXPECT_LE(std::abs(ink.left + ink.right - 960), 4) << ink;
        // Capitals reach about half a line above the baseline, which is the box's bottom.
        EXPECT_NEAR(ink.top, line.top + lineHeight / 2, 3) << ink;
        // The width starts at 0, so the first pass asks for some ink and the second for more than
        // the headline has.
        EXPECT_GT(ink.right - ink.left, previousWidth);
        previousWidth = ink.right - ink.left;
    }
    // The strip ends at row 226 + 25 = 251, above the second line's ink. It also takes in the
    // version label, which doesn't matter because only the bottom edge is read: 216.5 + 29 =
    // 245.5.
    const Pixels::Box headline = pixels.ink(0, 0, width, static_cast<int>(originY) + 25);
    EXPECT_NEAR(headline.bottom, originY - 10 + lineHeight, 1.5) << headline;

    const std::u32string label = platform::toCodePoints(std::string("v. ") + engine::buildVersion());
    const Pixels::Box version = pixels.ink(0, 0, width, 60);
    EXPECT_GE(version.left, 8);
    EXPECT_LE(version.left, 10);
    EXPECT_GE(version.top, 8);
    EXPECT_LE(version.right, 8 + static_cast<int>(font.measure(label).x()) + 1);

    // Outside the two lines and the label everything stays black.
    const Pixels::Box everything = pixels.ink();
    EXPECT_EQ(everything.top, version.top);
    // The 8 extra rows leave room for letters that reach below the baseline, such as the p and g
    // of the second line.
    EXPECT_LE(everything.bottom, static_cast<int>(originY + 2 * lineHeight) + 8);
    EXPECT_TRUE(pixels.ink(0, 60, width, static_cast<int>(originY) - 12).empty());
    EXPECT_TRUE(pixels.ink(0, static_cast<int>(originY) + 70, width, height).empty());
}

// Nothing is left to show a failure of the error screen itself: it ends the
// process with both messages on standard error.
TEST_F(ErrorScreen, AFailureWhileTheScreenRunsEndsTheProcessWithBothMessages) {
    // This style runs the test program again for the child instead of going on in a bare fork, so
    // the child opens its own window and fonts in SetUp.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto throwing = [](const char* message) {
        return [message] { throw std::runtime_error(message); };
    };
    // The throw in gameInit brings up the error screen, and the cleanup hook, which runs as part
    // of it, then throws too.
    engine::setGameHooks({
        .gameInit = [](std::span<const std::string>) { throw std::runtime_error(noContent); },
        .gameUpdate = [] {},
        .gameCleanup = throwing("cleanup broke"),
        .gameFixedUpdate = {},
        .gamePostUpdate = {},
        .gamePostDraw = {},
    });
    const std::string first =
        "[Engine] fatal: Game content not found!\nMake sure the runtime executable is in the "
        "game directory.\n";
    const std::string failed = "[Engine] fatal: The error screen failed: ";
    // Searching for one joined string also proves the order of the messages and that nothing is
    // written between them.
    EXPECT_EXIT(engine::startGame({}, omath::vec2i(960, 540)), testing_support::exitedWithMinusOne(),
                testing::HasSubstr(first + failed + "cleanup broke\n"));

    // Cleanup succeeds this time, so the second failure has to come from the screen finding no
    // font.
    engine::setGameHooks({
        .gameInit = [](std::span<const std::string>) { throw std::runtime_error(noContent); },
        .gameUpdate = [] {},
        .gameCleanup = [] {},
        .gameFixedUpdate = {},
        .gamePostUpdate = {},
        .gamePostDraw = {},
    });
    // The fonts are released in the child alone; this process keeps its own for TearDown.
    EXPECT_EXIT(
        {
            engine::releaseFonts();
            engine::startGame({}, omath::vec2i(960, 540));
        },
        testing_support::exitedWithMinusOne(),
        testing::HasSubstr(first + failed + "There is no default font\n"));
}

}  // namespace
