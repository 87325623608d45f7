/*
 * Runs the game's hooks frame by frame and switches to the error screen when an ordinary exception
 * escapes them. A frame is drawn into the game framebuffer, put on the screen and swapped, and
 * then the events are read; a close event sets the flag that both loops test. Both loops also
 * share the clock variables, so resetClock has to run before a loop's first advanceClock, or the
 * first delta would include the time spent before it.
 */
#include "engine/game.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "engine/core/err.hpp"
#include "engine/core/log.hpp"
#include "engine/core/slot.hpp"
#include "engine/core/state.hpp"
#include "engine/core/window.hpp"
#include "engine/input/controller.hpp"
#include "engine/input/text.hpp"
#include "engine/render/fbo.hpp"
#include "platform/gl.hpp"
#include "platform/sdl.hpp"

namespace engine {

namespace {

// gameInit, gameUpdate and gameCleanup are called without a test, so they must be set before
// startGame. The other three may be empty and are then skipped.
GameHooks hooks;

double frameTime = 0;
double lastFrameTime = 0;
double frameDelta = 0;
// Seconds not yet used up by fixed steps; the remainder carries over to the next frame.
double accumulator = 0;

constexpr GLbitfield clearMask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;

double readClock() {
    const platform::SdlApi& sdl = platform::sdl();
    // Both values become double before the division, which keeps the fraction: 1500 ticks at 1000
    // per second give 1.5 seconds.
    return static_cast<double>(sdl.SDL_GetPerformanceCounter()) /
           static_cast<double>(sdl.SDL_GetPerformanceFrequency());
}

void resetClock() {
    frameTime = readClock();
    lastFrameTime = frameTime;
}

void advanceClock() {
    frameTime = readClock();
    frameDelta = frameTime - lastFrameTime;
    lastFrameTime = frameTime;
    accumulator += frameDelta;
}

Slot<Framebuffer>& framebufferSlot() {
    static Slot<Framebuffer> slot;
    return slot;
}

void clearTarget(GLfloat alpha) {
    const platform::GlApi& gl = platform::gl();
    gl.glClearColor(0, 0, 0, alpha);
    gl.glClear(clearMask);
}

// Every event goes to the controller and text handlers; only a window-close
// event ends the loop.
void pollEvents() {
    const platform::SdlApi& sdl = platform::sdl();
    SDL_Event event{};
    while (sdl.SDL_PollEvent(&event) == 1) {
        Controller::handleEvent(event);
        TextInput::handleEvent(event);
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            // This only sets a flag, so the remaining events are still handled and the loop ends
            // at its next test.
            mainWindow().close();
        }
    }
}

void runFrame() {
    // Refreshes SDL's input state before the update. The queued events are handed out by
    // pollEvents at the end, so the next frame's update is the first to see what they changed.
    platform::sdl().SDL_PumpEvents();
    advanceClock();
    Framebuffer& target = gameFramebuffer();
    target.begin();
    clearTarget(1);
    hooks.gameUpdate();
    if (hooks.gameFixedUpdate) runFixedSteps(accumulator, hooks.gameFixedUpdate);
    target.end();
    // Cleared before gamePostUpdate, so that nothing this hook draws is wiped.
    clearTarget(0);
    if (hooks.gamePostUpdate) hooks.gamePostUpdate();
    target.renderToScreen();
    // Runs between renderToScreen and the swap, so its drawing lies over the game's picture and
    // appears in the same frame.
    if (hooks.gamePostDraw) hooks.gamePostDraw();
    Window& window = mainWindow();
    window.swapBuffers();
    // A resize is read after the swap and so counts from the next frame.
    window.update();
    pollEvents();
}

// Shown after an exception escaped the game: the game side is shut down
// first, then the screen runs until the window is closed.
void runErrorScreen(const std::exception& error, omath::vec2i logicalSize) {
    // The states are deactivated before gameCleanup, in the same order as at a normal end.
    GameStateManager::popAll();
    hooks.gameCleanup();
    setErrorMessage(error.what());
    resetClock();
    Window& window = mainWindow();
    // Replaces a framebuffer that the failed frame may have left between begin and end, and makes
    // the first one if gameInit failed.
    Framebuffer& target = framebufferSlot().emplace(window, logicalSize);
    const platform::GlApi& gl = platform::gl();
    // If a close was requested before the failure, the screen is not shown at all.
    while (!window.isExitRequested()) {
        gl.glClear(clearMask);
        platform::sdl().SDL_PumpEvents();
        advanceClock();
        target.begin();
        clearTarget(1);
        drawErrorScreen();
        target.end();
        target.renderToScreen();
        window.swapBuffers();
        window.update();
        pollEvents();
    }
}

// A failure of the error screen itself has nowhere left to be shown: both
// messages go to standard error and the process ends.
[[noreturn]] void failOnErrorScreen(const std::exception& error, const char* failure) {
    logger().fatal("Engine", error.what());
    logFatalAndExit("Engine", platform::format("The error screen failed: %s", failure));
}

void runErrorScreenOrExit(const std::exception& error, omath::vec2i logicalSize) {
    // The try also covers the shutdown inside runErrorScreen, so an exception from popAll or
    // gameCleanup is reported as a failed error screen.
    try {
        runErrorScreen(error, logicalSize);
    } catch (const std::exception& second) {
        failOnErrorScreen(error, second.what());
    } catch (...) {
        failOnErrorScreen(error, "an exception of unknown type");
    }
}

// Ordinary errors are shown on the error screen; a broken invariant or an
// exhausted memory ends the process.
bool isOrdinaryError(const std::exception& error) {
    // std::out_of_range and std::invalid_argument derive from std::logic_error, so they too count
    // as broken invariants.
    return dynamic_cast<const std::logic_error*>(&error) == nullptr &&
           dynamic_cast<const std::bad_alloc*>(&error) == nullptr;
}

}  // namespace

void setGameHooks(GameHooks newHooks) { hooks = std::move(newHooks); }

// Uses up the owed time in whole steps and returns their number. If fixedStep were 0.25, an owed
// 0.6 would give two steps and leave about 0.1 for the next call.
int runFixedSteps(double& owed, const std::function<void()>& step) {
    int calls = 0;
    // Written so that NaN owed, like too little, takes no step.
    if (!(owed >= fixedStep)) return calls;
    float stepped = 0;
    // The loop also ends once this call has stepped a full second, which bounds the work after a
    // long stall; with a step of 0.25 that is four calls. What is still owed stays in owed.
    do {
        // Taken off before step() runs, so a step that throws has already been paid for.
        owed -= fixedStep;
        stepped = static_cast<float>(static_cast<double>(stepped) + fixedStep);
        step();
        ++calls;
    } while (owed >= fixedStep && stepped < 1.0f);
    return calls;
}

void startGame(std::span<const std::string> args, omath::vec2i logicalSize) {
    try {
        hooks.gameInit(args);
        // The clock starts after gameInit, so loading time is not part of the first delta.
        resetClock();
        mainWindow().setSize(logicalSize.x(), logicalSize.y());
        // Made after gameInit, which therefore cannot count on gameFramebuffer() yet.
        framebufferSlot().emplace(mainWindow(), logicalSize);
        while (!mainWindow().isExitRequested()) runFrame();
    } catch (const std::exception& error) {
        // The bare throw passes the same exception on to the caller with its type kept, and
        // gameCleanup is not run.
        if (!isOrdinaryError(error)) throw;
        runErrorScreenOrExit(error, logicalSize);
        // runErrorScreen has already popped the states and called gameCleanup; going on would do
        // both twice.
        return;
    }
    GameStateManager::popAll();
    hooks.gameCleanup();
}

Framebuffer& gameFramebuffer() { return framebufferSlot().get("game framebuffer"); }

bool hasGameFramebuffer() { return framebufferSlot().has(); }

void destroyGameFramebuffer() { framebufferSlot().reset(); }

double currentTime() { return frameTime; }

double deltaTime() { return frameDelta; }

// Less than one step after runFixedSteps, unless the one-second limit ended it. Without a
// gameFixedUpdate hook it grows by each frame's delta.
double fixedStepAccumulator() { return accumulator; }

}  // namespace engine
