/*
 * Checks how a DialogueRenderer reveals a line over time, how it moves through choices and how the
 * result looks on screen. The timing tests push a line, run play() over a number of updates and
 * compare the recorded steps with a table. The choice tests send one renderer through a sequence
 * of questions, so what it keeps from one question to the next is tested too. The drawing tests
 * need an open window with fonts: they reveal a line, draw it on black, read the pixels back and
 * look for ink or colour in chosen rows.
 */
#include "runtime/elements/textrenderer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/texture/font.hpp"
#include "platform/utf8.hpp"
#include "runtime/elements/character.hpp"
#include "support/font_system.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

using runtime::DialogueRenderer;

// Lines are written with "~" standing for the markup sign "§".
std::string markup(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '~') {
            // The two UTF-8 bytes of U+00A7, which become one code point once decoded. Written
            // straight into a literal, \xA7 followed by cFF would be read as one longer hex
            // escape.
            out += "\xC2\xA7";
        } else {
            out += c;
        }
    }
    return out;
}

struct Reveal {
    int update;
    std::string shown;
    // Lets EXPECT_EQ compare whole vectors of reveals.
    bool operator==(const Reveal&) const = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Reveal; otherwise a failed comparison prints raw bytes.
std::ostream& operator<<(std::ostream& out, const Reveal& r) {
    return out << "{" << r.update << ", \"" << r.shown << "\"}";
}

// The updates at which the revealed text changes, and the one at which the
// line becomes done.
struct Timeline {
    std::vector<Reveal> reveals;
    // Stays 0 if the line is not done within the updates played; updates count from 1, so 0 cannot
    // be a real one.
    int doneAt = 0;
};

Timeline play(DialogueRenderer& lines, int updates) {
    Timeline timeline;
    // Starts from what is already revealed, so after skip() only later changes are recorded, not
    // the text that skip() brought.
    std::size_t revealed = lines.revealed();
    for (int update = 1; update <= updates; ++update) {
        lines.update();
        if (lines.revealed() != revealed) {
            revealed = lines.revealed();
            timeline.reveals.push_back({update, platform::toUtf8(lines.revealedText())});
        }
        if (lines.isDone() && timeline.doneAt == 0) timeline.doneAt = update;
    }
    return timeline;
}

// A step takes any codes, one character and the spaces after it: "Hi there" gives "H" at 5, then
// "Hi " at 10. At speed 1 a step lasts 5 updates, at speed 2 it lasts 3. The line is done one step
// after its last reveal, so a last reveal at 35 means done at 40. After a pause code shown at 40
// the next step comes at 40 + 5 + 8 = 53.
TEST(DialogueRevealTest, StepsFollowTheSpeedWithSpacesAndMarkupRidingAlong) {
    const std::vector<Reveal> hiThereEvery5 = {{5, "H"},        {10, "Hi "},    {15, "Hi t"},
                                               {20, "Hi th"},   {25, "Hi the"}, {30, "Hi ther"},
                                               {35, "Hi there"}};
    const struct {
        const char* line;
        float speed;
        std::vector<Reveal> reveals;
        int doneAt;
    } cases[] = {
        {"Hi there", 1, hiThereEvery5, 40},
        // Speeds of zero or less count as 1.
        {"Hi there", 0, hiThereEvery5, 40},
        {"Hi there", -3, hiThereEvery5, 40},
        {"Hi there",
         2,
         {{3, "H"},
          {6, "Hi "},
          {9, "Hi t"},
          {12, "Hi th"},
          {15, "Hi the"},
          {18, "Hi ther"},
          {21, "Hi there"}},
         24},
        {"a  b", 1, {{5, "a  "}, {10, "a  b"}}, 15},
        // The pause code ends its step and delays the next by 8 updates.
        {"Wait...~p go",
         1,
         {{5, "W"},
          {10, "Wa"},
          {15, "Wai"},
          {20, "Wait"},
          {25, "Wait."},
          {30, "Wait.."},
          {35, "Wait..."},
          {40, "Wait...~p"},
          {53, "Wait...~p "},
          {58, "Wait...~p g"},
          {63, "Wait...~p go"}},
         68},
        // A colour code with its digits and the next letter in one step.
        {"~cFF0000FFRed~r ok",
         1,
         {{5, "~cFF0000FFR"},
          {10, "~cFF0000FFRe"},
          {15, "~cFF0000FFRed"},
          {20, "~cFF0000FFRed~r "},
          {25, "~cFF0000FFRed~r o"},
          {30, "~cFF0000FFRed~r ok"}},
         35},
        // A trailing sign reveals nothing after it.
        {"ab~", 1, {{5, "a"}, {10, "ab"}, {15, "ab~"}}, 20},
        // An unknown code consumes nothing: the sign and the letter come together.
        {"~qx", 1, {{5, "~q"}, {10, "~qx"}}, 15},
        // A colour code cut short by the end of the line stops there.
        {"~cFF", 1, {{5, "~cFF"}}, 10},
        {"", 1, {}, 1},
    };
    for (const auto& c : cases) {
        DialogueRenderer lines;
        lines.setSpeed(c.speed);
        lines.pushText("", markup(c.line));
        // Must exceed the largest doneAt in the table, 68, or the longest line would be reported
        // as not done.
        const Timeline timeline = play(lines, 80);
        std::vector<Reveal> expected = c.reveals;
        // The revealed text keeps its codes, so the expected text needs the same sign substitution
        // as the line.
        for (Reveal& reveal : expected) reveal.shown = markup(reveal.shown);
        EXPECT_EQ(timeline.reveals, expected) << c.line << " at speed " << c.speed;
        EXPECT_EQ(timeline.doneAt, c.doneAt) << c.line << " at speed " << c.speed;
    }
}

TEST(DialogueRevealTest, SkipCompletesTheLineButItsLastCharacterComesWithTheNextStep) {
    DialogueRenderer lines;
    lines.pushText("", "0123456789");
    lines.skip();
    // Done does not mean fully shown here: 9 of the 10 characters are revealed, and the tenth
    // waits for the timer.
    EXPECT_TRUE(lines.isDone());
    EXPECT_EQ(platform::toUtf8(lines.revealedText()), "012345678");
    const Timeline timeline = play(lines, 10);
    EXPECT_EQ(timeline.reveals, (std::vector<Reveal>{{5, "0123456789"}}));

    // The timer carries over to the next line; an empty line is done at once.
    lines.pushText("", "");
    EXPECT_TRUE(lines.isDone());
    lines.skip();
    // With no characters there is no last one to hold back; an unsigned length minus one would
    // wrap around instead of staying at 0.
    EXPECT_EQ(lines.revealed(), 0u);
}

TEST(DialogueChoiceTest, TheHighlightStaysInsideTheOptionsAcrossQuestions) {
    DialogueRenderer lines;
    lines.pushChoices("Which?", {"Left", "Right"});
    EXPECT_TRUE(lines.isChoice());
    EXPECT_FALSE(lines.isDone());
    EXPECT_EQ(lines.speakerName(), "");
    EXPECT_EQ(lines.choices(), (std::vector<std::u32string>{U"Left", U"Right"}));
    // Each step: what is done, then the option the answer would name.
    const struct {
        const char* action;
        std::vector<std::string> options;
        // Counted from 1, so 1 is the first option. The value carries over to the next question
        // and is lowered only if that has fewer options: 2 stays 2 among three options and becomes
        // 1 when there is one. With no options it stays 1.
        std::int32_t answer;
    } steps[] = {
        {"up", {}, 1},
        {"down", {}, 2},
        {"down", {}, 2},
        {"ask", {"a", "b", "c"}, 2},
        {"ask", {"only"}, 1},
        {"down", {}, 1},
        {"ask", {}, 1},
        {"down", {}, 1},
        {"up", {}, 1},
        {"ask", {"x", "y"}, 1},
        {"down", {}, 2},
        {"line", {}, 2},
        {"ask", {"x", "y", "z"}, 2},
    };
    // The rows share one renderer, so each answer depends on the rows before it; inserting or
    // reordering rows changes the later answers.
    for (const auto& step : steps) {
        // As a std::string the comparisons below look at the text; on a const char* they would
        // compare addresses.
        const std::string action = step.action;
        if (action == "up") lines.selectPrev();
        if (action == "down") lines.selectNext();
        if (action == "ask") lines.pushChoices("Question", step.options);
        if (action == "line") lines.pushText("", "A line keeps the selection.");
        EXPECT_EQ(lines.selectedChoice(), step.answer)
            << action << " with " << step.options.size() << " options";
    }
    lines.pushChoices("", {});
    EXPECT_FALSE(lines.isChoice());
    EXPECT_FALSE(lines.isDone()) << "an empty question is not done at once";
}

TEST(DialogueChoiceTest, TheSpeakerForcesTalkingThroughItsCharacter) {
    runtime::defineCharacter("Mira", "models/mira");
    DialogueRenderer lines;
    lines.pushText("Mira", "Hello");
    EXPECT_EQ(lines.speakerName(), "Mira");
    EXPECT_EQ(lines.speakerText(), U"Mira");
    EXPECT_FALSE(lines.speakerForceTalk());
    runtime::requireCharacter("Mira").forceTalk = true;
    // The flag was set after the line was pushed, so it has to be looked up at the time of the
    // call, not copied by pushText.
    EXPECT_TRUE(lines.speakerForceTalk());
    lines.pushText("Nobody", "Hello");
    EXPECT_FALSE(lines.speakerForceTalk());
    lines.pushText("", "Thinking");
    EXPECT_FALSE(lines.speakerForceTalk());
    lines.pushText("Mira", "Again");
    lines.pushChoices("Which?", {"a"});
    EXPECT_EQ(lines.speakerName(), "");
    EXPECT_FALSE(lines.speakerForceTalk());
    // Characters are kept outside the renderer, so without this Mira and her forceTalk flag would
    // still be there for later tests in the same process.
    runtime::forgetCharacters();
}

constexpr int width = 480;
constexpr int height = 160;

class DialogueDrawingTest : public testing::Test {
  protected:
    void SetUp() override { testing_support::openWindowWithFonts(width, height); }
    void TearDown() override { testing_support::closeWindowWithFonts(); }

    // The line fully revealed.
    static void show(DialogueRenderer& lines) {
        while (!lines.isDone()) lines.update();
        // One more step at speed 1, enough to bring in a last character that is still pending
        // although the line is done.
        for (int i = 0; i < 5; ++i) lines.update();
    }

    static testing_support::Pixels drawn(DialogueRenderer& lines, omath::vec2 position) {
        testing_support::clearToBlack();
        lines.draw(position);
        return testing_support::Pixels::read(width, height);
    }
};

// The three ranges do not overlap, and they leave out blended edge pixels: a half-covered white
// pixel of about (128, 128, 128) over black matches none of them.
bool isRed(const testing_support::Rgba& c) { return c.r > 150 && c.g < 80 && c.b < 80; }
bool isWhite(const testing_support::Rgba& c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool isYellow(const testing_support::Rgba& c) { return c.r > 200 && c.g > 200 && c.b < 80; }

// The x range [first, last] of the pixels that match, or last < first.
template <class Match>
std::pair<int, int> columns(const testing_support::Pixels& pixels, int top, int bottom, Match match) {
    // An empty range to begin with: without a match the result is {480, -1} for a full-width
    // picture, which the tests read as "colour absent".
    int first = pixels.width;
    int last = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            if (!match(pixels.at(x, y))) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    return {first, last};
}

TEST_F(DialogueDrawingTest, AColourCodeDrawsItsTextInThatColourUntilReset) {
    DialogueRenderer lines;
    // The digits start with red: FF, 00, 00 must give red text.
    lines.pushText("", markup("~cFF0000FFRed~r ok"));
    show(lines);
    const testing_support::Pixels pixels = drawn(lines, omath::vec2(20, 40));
    const auto [redFirst, redLast] = columns(pixels, 40, 80, isRed);
    const auto [whiteFirst, whiteLast] = columns(pixels, 40, 80, isWhite);
    ASSERT_LE(redFirst, redLast) << "no red text";
    ASSERT_LE(whiteFirst, whiteLast) << "no white text";
    EXPECT_GE(redFirst, 20);
    EXPECT_LT(redLast, whiteFirst) << "Red is drawn red, then ok white";
    EXPECT_TRUE(pixels.ink(0, 0, width, 40).empty()) << "no speaker, nothing above the line";
}

// What the dialogue draws equals the font's own outlined text of `expected`.
TEST_F(DialogueDrawingTest, MarkupThatIsNoCodeIsDrawnAsText) {
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"~qz", "~qz"},           {"a~cFF00", "a~cFF00"}, {"a~cGG0000FFb", "a~cGG0000FFb"},
        {"~cFFFFFFFFab~r", "ab"}, {"ab~", "ab"},          {"~pa~w~wb~s~s", "ab"},
    };
    engine::Font& font = engine::defaultFont();
    const omath::vec2 position(30, 50);
    for (const auto& c : cases) {
        DialogueRenderer lines;
        lines.pushText("", markup(c.line));
        show(lines);
        const testing_support::Pixels dialogue = drawn(lines, position);

        testing_support::clearToBlack();
        // The font is the shared default one, so its size is set here for each case rather than
        // relied on.
        font.setSize(20);
        font.drawWithOutline(platform::toCodePoints(markup(c.expected)), position, omath::vec4(1, 1, 1, 1),
                             omath::vec4(0, 0, 0, 1));
        font.flush();
        const testing_support::Pixels plain = testing_support::Pixels::read(width, height);
        // Two blank pictures would also be equal, so the reference must contain some ink for the
        // next check to mean anything.
        EXPECT_FALSE(plain.ink().empty()) << c.line;
        EXPECT_TRUE(dialogue.rgba == plain.rgba) << c.line << " is not drawn as " << c.expected;
    }
}

TEST_F(DialogueDrawingTest, OptionsFollowTheCompleteQuestionWithTheHighlightInYellow) {
    DialogueRenderer lines;
    lines.pushChoices("Which?", {"Left", "Right"});
    const omath::vec2 position(20, 10);
    // One step at speed 1, which reveals only the "W" of the question.
    for (int i = 0; i < 5; ++i) lines.update();
    testing_support::Pixels pixels = drawn(lines, position);
    const int lineHeight = static_cast<int>(engine::defaultFont().metrics().y());
    ASSERT_EQ(lineHeight, 29) << "the dialogue draws at size 20";
    // Rows of one text line, with the end excluded as in columns(): the question is in 10 to 39,
    // the first option in 39 to 68, the second in 68 to 97.
    const auto band = [&](int line) {
        return std::pair(10 + line * lineHeight, 10 + (line + 1) * lineHeight);
    };
    EXPECT_TRUE(pixels.ink(0, band(1).first, width, height).empty()) << "options before done";

    show(lines);
    pixels = drawn(lines, position);
    const auto firstOption = columns(pixels, band(1).first, band(1).second, isYellow);
    EXPECT_GE(firstOption.first, 20 + 64) << "options are indented by 64";
    // Needed beside the check above, which an absent colour would pass too, since first is then
    // 480.
    EXPECT_LE(firstOption.first, firstOption.second) << "the first option is not yellow";
    const auto secondOption = columns(pixels, band(2).first, band(2).second, isYellow);
    EXPECT_GT(secondOption.first, secondOption.second) << "the second option is yellow";
    EXPECT_FALSE(pixels.ink(0, band(2).first, width, band(2).second).empty());

    lines.selectNext();
    pixels = drawn(lines, position);
    // The highlight has moved: first > second means no yellow is left in the first option, and the
    // next check finds it in the second.
    EXPECT_GT(columns(pixels, band(1).first, band(1).second, isYellow).first,
              columns(pixels, band(1).first, band(1).second, isYellow).second);
    EXPECT_LE(columns(pixels, band(2).first, band(2).second, isYellow).first,
              columns(pixels, band(2).first, band(2).second, isYellow).second);
}

TEST_F(DialogueDrawingTest, TheSpeakersNameStandsAboveTheLine) {
    DialogueRenderer lines;
    lines.pushText("Mira", "Hello there");
    const omath::vec2 position(40, 60);
    // The name shows at once, before any of the line.
    const testing_support::Pixels early = drawn(lines, position);
    const testing_support::Pixels::Box name = early.ink(0, 0, width, 60);
    ASSERT_FALSE(name.empty());
    // The name starts 16 to the left of the line, at 24, with one pixel to spare for its outline.
    EXPECT_GE(name.left, 40 - 16 - 1);
    EXPECT_LT(name.left, 40);
    EXPECT_GE(name.top, 60 - 28);
    // Its line box ends at 60 - 28 + 29: below that the text has no ink yet.
    EXPECT_TRUE(early.ink(0, 62, width, height).empty()) << "no text revealed yet";

    show(lines);
    // The same region that was empty before the reveal, so the ink found here belongs to the line
    // and not to the name.
    const testing_support::Pixels::Box text = drawn(lines, position).ink(0, 62, width, height);
    ASSERT_FALSE(text.empty());
    EXPECT_GE(text.left, 40 - 1);
}

}  // namespace
