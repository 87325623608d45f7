#include "engine/input/keyboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/sdl.hpp"
#include "platform/windows_api.hpp"
#include "support/environment.hpp"
#include "support/x_server.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl, display);

namespace {

constexpr std::size_t space = SDL_SCANCODE_SPACE;
constexpr std::size_t down = SDL_SCANCODE_DOWN;

// SDL's keyboard state changes only with input its video driver receives
// (an event pushed onto SDL's queue leaves it as it is), so these tests press
// keys as a user would: on Linux on an X server of their own, through SDL's
// x11 driver, with xdotool; on Windows through the system's input queue.
class KeyboardOnTheDisplay : public testing::Test {
  protected:
    void SetUp() override {
#ifndef _WIN32
        server_ = std::make_unique<testing_support::XServer>();
        testing_support::setEnvironment("DISPLAY", server_->display().c_str());
        testing_support::setEnvironment("SDL_VIDEODRIVER", "x11");
#endif
        ASSERT_EQ(platform::loadSdl(), platform::LoadResult::loaded);
        const platform::SdlApi& sdl = platform::sdl();
        ASSERT_EQ(sdl.SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << sdl.SDL_GetError();
        // With no window manager, a new window has the keyboard focus.
        window_ =
            sdl.SDL_CreateWindow("Keyboard", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64, 0);
        ASSERT_NE(window_, nullptr) << sdl.SDL_GetError();
    }
    void TearDown() override {
        // SDL lets go of the display before the server goes.
        if (window_ != nullptr) platform::sdl().SDL_DestroyWindow(window_);
        if (platform::sdlLoaded()) platform::sdl().SDL_Quit();
#ifndef _WIN32
        server_.reset();
#endif
    }

    static void pressSpace() { sendSpace(true); }
    static void releaseSpace() { sendSpace(false); }

    // Pumps SDL's events, as each frame does, until the condition holds; false
    // when it never did (a generous deadline, for a loaded machine).
    static bool pumpUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            platform::sdl().SDL_PumpEvents();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

  private:
    static void sendSpace(bool pressed) {
#ifdef _WIN32
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = VK_SPACE;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = pressed ? 0 : KEYEVENTF_KEYUP;
        ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
#else
        testing_support::runProgram({"xdotool", pressed ? "keydown" : "keyup", "space"});
#endif
    }

#ifndef _WIN32
    std::unique_ptr<testing_support::XServer> server_;
#endif
    SDL_Window* window_ = nullptr;
};

TEST_F(KeyboardOnTheDisplay, AHeldKeyShowsInEverySnapshotUntilItsReleaseIsPumped) {
    EXPECT_EQ(engine::Keyboard::getState()[space], 0);
    pressSpace();
    ASSERT_TRUE(pumpUntil([] { return engine::Keyboard::getState()[space] != 0; }))
        << "Space never showed as held";
    const engine::KeyboardState held = engine::Keyboard::getState();
    EXPECT_EQ(held[down], 0);
    platform::sdl().SDL_PumpEvents();
    EXPECT_NE(engine::Keyboard::getState()[space], 0) << "a held key shows in the next frame too";

    releaseSpace();
    EXPECT_NE(engine::Keyboard::getState()[space], 0) << "the release is not pumped yet";
    ASSERT_TRUE(pumpUntil([] { return engine::Keyboard::getState()[space] == 0; }))
        << "Space never showed as released";
    EXPECT_NE(held[space], 0) << "a later snapshot changed an earlier one";
}

TEST_F(KeyboardOnTheDisplay, EverySnapshotIsAnIndependentCopy) {
    pressSpace();
    ASSERT_TRUE(pumpUntil([] { return engine::Keyboard::getState()[space] != 0; }));
    engine::KeyboardState first = engine::Keyboard::getState();
    const engine::KeyboardState second = engine::Keyboard::getState();
    EXPECT_EQ(first, second);
    EXPECT_NE(first.data(), second.data());
    first[space] = 0;
    EXPECT_NE(second[space], 0);
    EXPECT_NE(engine::Keyboard::getState()[space], 0);
    // Scancodes past SDL's array read as not held.
    EXPECT_EQ(engine::Keyboard::getState()[511], 0);
    releaseSpace();
}

}  // namespace
