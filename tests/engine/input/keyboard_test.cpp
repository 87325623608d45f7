#include "engine/input/keyboard.hpp"

#include <gtest/gtest.h>

#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

TEST(Keyboard, EverySnapshotIsAnIndependentCopy) {
    testing_support::startSdlVideo();
    engine::KeyboardState first = engine::Keyboard::getState();
    const engine::KeyboardState second = engine::Keyboard::getState();
    EXPECT_EQ(first, second);
    EXPECT_NE(first.data(), second.data());
    first[44] = 1;
    EXPECT_EQ(second[44], 0);
    EXPECT_EQ(engine::Keyboard::getState()[44], 0);
    // Scancodes past SDL's array read as not held.
    EXPECT_EQ(engine::Keyboard::getState()[511], 0);
}

}  // namespace
