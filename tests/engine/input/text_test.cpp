/*
 * Feeds hand-made SDL events straight to TextInput::handleEvent and checks the buffer, cursor and
 * selection that result. TextInput holds its state statically, so the fixture calls start() before
 * each editing test. Cursor and selection length count bytes, while the keys move by whole UTF-8
 * code points.
 */
#include "engine/input/text.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

void key(SDL_Keycode symbol, Uint16 modifiers = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = symbol;
    event.key.keysym.mod = modifiers;
    engine::TextInput::handleEvent(event);
}

// The event starts zeroed and one byte less than the array is copied, so the text stays
// terminated; a longer text would be cut.
void type(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    engine::TextInput::handleEvent(event);
}

// An empty text stands for the end of a composition.
void compose(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    std::strncpy(event.edit.text, text, sizeof event.edit.text - 1);
    event.edit.start = 0;
    event.edit.length = 1;
    engine::TextInput::handleEvent(event);
}

const char* const aAcute = "a\xC3\xA9";  // "a" then "e" with acute accent: three bytes

class TextEditing : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::startSdlVideo();
        engine::TextInput::start();
    }
};

// Uses no fixture, so start() is not called here and the events meet an inactive input.
TEST(TextInputInactive, IgnoresEveryEvent) {
    testing_support::startSdlVideo();
    type("x");
    key(SDLK_BACKSPACE);
    EXPECT_FALSE(engine::TextInput::isActive());
    EXPECT_EQ(engine::TextInput::buffer(), "");
}

TEST_F(TextEditing, BackspaceRemovesAWholeCodePoint) {
    type(aAcute);
    EXPECT_EQ(engine::TextInput::cursor(), 3);
    key(SDLK_BACKSPACE);
    EXPECT_EQ(engine::TextInput::buffer(), "a");
    EXPECT_EQ(engine::TextInput::cursor(), 1);
}

TEST_F(TextEditing, ShiftRightGrowsTheSelectionByCodePoints) {
    type(aAcute);
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    ASSERT_EQ(engine::TextInput::cursor(), 0);
    // The selection grows from 0 to 1 byte over "a", then to 3 over the two-byte letter, stays at
    // 3 at the end of the text, and shrinks back to 1.
    key(SDLK_RIGHT, KMOD_LSHIFT);
    EXPECT_EQ(engine::TextInput::selectionLength(), 1);
    key(SDLK_RIGHT, KMOD_RSHIFT);
    EXPECT_EQ(engine::TextInput::selectionLength(), 3);
    key(SDLK_RIGHT, KMOD_LSHIFT);
    EXPECT_EQ(engine::TextInput::selectionLength(), 3);
    key(SDLK_LEFT, KMOD_LSHIFT);
    EXPECT_EQ(engine::TextInput::selectionLength(), 1);
}

// From cursor 5 two steps left reach 3, the selection covers "lo", and "p!" takes its place: "hel"
// + "p!".
TEST_F(TextEditing, TypingOverASelectionReplacesIt) {
    type("hello");
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    key(SDLK_RIGHT, KMOD_LSHIFT);
    key(SDLK_RIGHT, KMOD_LSHIFT);
    type("p!");
    EXPECT_EQ(engine::TextInput::buffer(), "help!");
    EXPECT_EQ(engine::TextInput::cursor(), 5);
    EXPECT_EQ(engine::TextInput::selectionLength(), 0);
}

TEST_F(TextEditing, DeleteAndBackspaceRemoveTheSelection) {
    type("abcd");
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    key(SDLK_RIGHT, KMOD_LSHIFT);
    // With "b" selected only the selection goes. The next Delete has no selection and removes the
    // "c" after the cursor.
    key(SDLK_DELETE);
    EXPECT_EQ(engine::TextInput::buffer(), "acd");
    EXPECT_EQ(engine::TextInput::cursor(), 1);
    key(SDLK_DELETE);
    EXPECT_EQ(engine::TextInput::buffer(), "ad");
    key(SDLK_RIGHT);
    key(SDLK_DELETE);  // at the end: nothing
    EXPECT_EQ(engine::TextInput::buffer(), "ad");
}

// With Caps Lock on as well, the arrow just moves the cursor from 2 to 1 and selects nothing.
TEST_F(TextEditing, ShiftWithCapsLockIsNotShift) {
    type("ab");
    key(SDLK_LEFT, KMOD_LSHIFT | KMOD_CAPS);
    EXPECT_EQ(engine::TextInput::cursor(), 1);
    EXPECT_EQ(engine::TextInput::selectionLength(), 0);
}

TEST_F(TextEditing, EnterSubmitsUnlessACompositionIsInProgress) {
    type("name");
    // While a composition is open, Return belongs to it and must not submit. Submitting later
    // keeps the buffer but resets the cursor to 0.
    compose("ka");
    key(SDLK_RETURN);
    EXPECT_TRUE(engine::TextInput::isActive());
    compose("");
    key(SDLK_RETURN);
    EXPECT_FALSE(engine::TextInput::isActive());
    EXPECT_EQ(engine::TextInput::buffer(), "name");
    EXPECT_EQ(engine::TextInput::cursor(), 0);
}

}  // namespace
