/*
 * Checks the fixed-step accumulator by itself, then runs whole games on a real window with hooks
 * that count and record. Hooks and states append to the shared list events, which SetUp clears, so
 * their order can be read after the run. startGame returns once the loop or the error screen has
 * ended, so a run has to bring about its own end: through a close event pushed from a hook, or an
 * exception that passes through.
 */
#include "engine/game.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/state.hpp"
#include "engine/core/window.hpp"
#include "engine/render/batcher.hpp"
#include "support/font_system.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

TEST(FixedSteps, StepsOf16MillisecondsUpToOneSecondPerFrame) {
    struct Case {
        double owed;
        int calls;
        double left;
    };
    // 0.05 pays for three steps, 0.048, and keeps 0.002. 2.0 would pay for 125, but stepping stops
    // once a full second has been taken: 62 steps make 0.992, the 63rd makes 1.008, and 0.992
    // stays owed. An amount equal to one step is still taken, and a negative one is left as it is.
    const Case cases[] = {
        {0.05, 3, 0.002},
        {2.0, 63, 0.992},
        {0.01, 0, 0.01},
        {0.016, 1, 0.0},
        {0.0, 0, 0.0},
        {-1.0, 0, -1.0},
        // No clock reading: the loop's comparisons take no step, and the
        // accumulator keeps what it owes.
        {std::numeric_limits<double>::quiet_NaN(), 0, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owed);
        // runFixedSteps lowers the amount in place, so it gets a copy of the constant case.
        double owed = c.owed;
        int counted = 0;
        EXPECT_EQ(engine::runFixedSteps(owed, [&counted] { ++counted; }), c.calls);
        EXPECT_EQ(counted, c.calls);
        // NaN is near nothing, itself included, so it needs a check of its own.
        if (std::isnan(c.left)) {
            EXPECT_TRUE(std::isnan(owed));
        } else {
            // 0.016 has no exact binary form, so repeated subtraction leaves a tiny error.
            EXPECT_NEAR(owed, c.left, 1e-9);
        }
    }
}

std::vector<std::string> events;

class NamedState : public engine::GameState {
  public:
    explicit NamedState(std::string name) : name_(std::move(name)) {}
    void update() override {}
    void draw() override {}
    void onDeactivate() override { events.push_back(name_ + ".deactivate"); }

  private:
    std::string name_;
};

void pushWindowEvent(Uint8 kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    // SDL's window events carry the id of their window; this one names the main window, as a real
    // one would.
    event.window.windowID = platform::sdl().SDL_GetWindowID(engine::mainWindow().nativeHandle());
    // SDL copies the event into its queue, so the local may go out of scope.
    platform::sdl().SDL_PushEvent(&event);
}

// The last of these is a window event too, so the loop has to look at its kind and not just its
// type.
void pushOtherEvents() {
    SDL_Event button{};
    button.type = SDL_CONTROLLERBUTTONDOWN;
    platform::sdl().SDL_PushEvent(&button);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    platform::sdl().SDL_PushEvent(&user);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
}

class GameLoop : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::openMainWindow();
        engine::createSpriteBatch();
        // The error screen draws with the default font.
        testing_support::startFontSystem();
        events.clear();
    }
    void TearDown() override {
        engine::releaseFonts();
        engine::destroyGameFramebuffer();
        engine::destroySpriteBatch();
        // The window goes last because its OpenGL context goes with it, and the objects released
        // above were made on that context.
        engine::destroyMainWindow();
    }
};

// A whole run on a real window: other events never end the loop, a close
// event ends it after the frame that polled it, then every state is told it
// is deactivated, top first, and the cleanup hook runs once.
TEST_F(GameLoop, RunsFramesUntilTheWindowIsClosed) {
    int frames = 0;
    int cleanups = 0;
    int fixedSteps = 0;
    std::vector<std::string> initArgs;
    std::vector<double> frameTimes;
    // The hooks hold references to this test's locals and are of no use after it ends; each later
    // run sets its own first.
    engine::setGameHooks({
        .gameInit =
            [&](std::span<const std::string> args) {
                // A span owns nothing, so the arguments are copied to be compared after the run.
                initArgs.assign(args.begin(), args.end());
                engine::GameStateManager::push(std::make_unique<NamedState>("bottom"));
                engine::GameStateManager::push(std::make_unique<NamedState>("top"));
            },
        .gameUpdate =
            [&] {
                ++frames;
                frameTimes.push_back(engine::currentTime());
                // The time stands still within a frame: a second reading equals the first.
                EXPECT_EQ(engine::currentTime(), frameTimes.back());
                pushOtherEvents();
                // The event is queued during the update of frame 5, and no sixth frame follows, so
                // the queue is polled after the update hook. The later hooks of frame 5 still run,
                // which is why both are counted five times.
                if (frames == 5) pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
                EXPECT_LT(frames, 6) << "the loop ran past the close event";
                // Ends the loop if the close event had no effect, so that a failure is reported
                // and the test does not hang.
                if (frames >= 6) engine::mainWindow().close();
            },
        .gameCleanup =
            [&] {
                ++cleanups;
                events.push_back("cleanup");
            },
        .gameFixedUpdate = [&] { ++fixedSteps; },
        .gamePostUpdate = [&] { events.push_back("postUpdate"); },
        .gamePostDraw = [&] { events.push_back("postDraw"); },
    });
    const std::vector<std::string> args = {"--flag", "value"};
    engine::startGame(args, omath::vec2i(960, 540));

    EXPECT_EQ(initArgs, args);
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(cleanups, 1);
    // Taking the last three entries below needs at least three.
    ASSERT_GE(events.size(), 3u);
    const std::vector<std::string> ending(events.end() - 3, events.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"top.deactivate", "bottom.deactivate", "cleanup"}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "postUpdate"), 5);
    EXPECT_EQ(std::count(events.begin(), events.end(), "postDraw"), 5);
    EXPECT_EQ(engine::GameStateManager::size(), 0u);
    // Successive frames may share a time, but it must not run backwards.
    for (std::size_t i = 1; i < frameTimes.size(); ++i) EXPECT_GE(frameTimes[i], frameTimes[i - 1]);
    // Whatever the frames took, the fixed steps left less than one step owed.
    EXPECT_GE(engine::fixedStepAccumulator(), 0.0);
    EXPECT_LT(engine::fixedStepAccumulator(), engine::fixedStep);
    // The window was resized to the logical size before the first frame.
    engine::mainWindow().update();
    EXPECT_EQ(engine::mainWindow().width(), 960);
    EXPECT_EQ(engine::mainWindow().height(), 540);
}

TEST_F(GameLoop, AnExceptionFromInitShowsTheErrorScreenAndCleansUpOnce) {
    int frames = 0;
    int cleanups = 0;
    engine::setGameHooks({
        .gameInit =
            [](std::span<const std::string>) {
                // Pushed before the throw, this state shows that an init that did not finish still
                // gets its states deactivated, and before the cleanup hook.
                engine::GameStateManager::push(std::make_unique<NamedState>("only"));
                throw std::runtime_error("Game content not found!\nSecond line.");
            },
        .gameUpdate = [&] { ++frames; },
        .gameCleanup =
            [&] {
                ++cleanups;
                events.push_back("cleanup");
                // The screen runs until the window is closed.
                pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
            },
        .gameFixedUpdate = {},
        .gamePostUpdate = {},
        .gamePostDraw = {},
    });
    engine::startGame({}, omath::vec2i(960, 540));
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"only.deactivate", "cleanup"}));
    // The failure came before the resize: the window keeps its start-up size.
    engine::mainWindow().update();
    EXPECT_EQ(engine::mainWindow().width(), 640);
}

TEST_F(GameLoop, ABrokenInvariantIsNotCaught) {
    // std::out_of_range derives from std::logic_error and not from std::runtime_error, the type
    // that led to the error screen in the test before.
    engine::setGameHooks({
        .gameInit = [](std::span<const std::string>) { throw std::out_of_range("index 9 of 8"); },
        .gameUpdate = [] {},
        .gameCleanup = [] { FAIL() << "the error screen must not run"; },
        .gameFixedUpdate = {},
        .gamePostUpdate = {},
        .gamePostDraw = {},
    });
    // The exception reaches the caller, and the cleanup hook must not have run on the way, or its
    // FAIL would be recorded.
    EXPECT_THROW(engine::startGame({}, omath::vec2i(960, 540)), std::out_of_range);
}

}  // namespace
