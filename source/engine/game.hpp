// The frame loop. A game plugs in through six hooks; startGame calls them at
// fixed points of every frame, keeps the frame clock, renders each frame into
// the off-screen game framebuffer and shows it letterboxed in the window,
// pumps events, and turns an exception that escapes the game into the
// fatal-error screen. Needs the sprite batch that engine start-up makes.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "omath/linalg.hpp"

namespace engine {

class Framebuffer;

struct GameHooks {
    // Required: called without a test.
    std::function<void(std::span<const std::string> args)> gameInit;
    std::function<void()> gameUpdate;
    std::function<void()> gameCleanup;
    // Optional: skipped while empty.
    std::function<void()> gameFixedUpdate;
    std::function<void()> gamePostUpdate;
    std::function<void()> gamePostDraw;
};

void setGameHooks(GameHooks hooks);

// Runs the game until the window asks to close; also returns normally after
// the fatal-error screen.
void startGame(std::span<const std::string> args, omath::vec2i logicalSize);

// The off-screen target every frame is drawn into, made by startGame after
// the start-up hook (and again by the fatal-error screen).
Framebuffer& gameFramebuffer();
bool hasGameFramebuffer();
// Releases it; the context it was made in must be current.
void destroyGameFramebuffer();

// Seconds of the high-resolution counter at the start of the current frame.
double currentTime();
// frameTime minus the previous frame's.
double deltaTime();
// Time owed to fixed steps.
double fixedStepAccumulator();

inline constexpr double fixedStep = 0.016;

// Calls `step` in steps of 0.016 s while the time `owed` holds one and the
// steps of this call total less than 1 s; returns the number of calls.
int runFixedSteps(double& owed, const std::function<void()>& step);

}  // namespace engine
