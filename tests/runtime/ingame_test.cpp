#include "runtime/ingame.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/window.hpp"
#include "engine/game.hpp"
#include "engine/pak/package.hpp"
#include "engine/render/batcher.hpp"
#include "engine/render/fbo.hpp"
#include "engine/render/texture/atlas.hpp"
#include "ombrel/clock.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/warning.hpp"
#include "platform/file.hpp"
#include "runtime/elements/character.hpp"
#include "runtime/runtime.hpp"
#include "runtime/scripting/lua_fixture.hpp"
#include "runtime/scripting/scripting.hpp"
#include "support/capture.hpp"
#include "support/font_system.hpp"
#include "support/game_loop.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

using engine::KeyboardState;
using testing_support::Rgba;

TEST(KeyPressTest, AKeyCountsInTheFirstSnapshotThatShowsItHeld) {
    const struct {
        std::uint8_t previous;
        std::uint8_t current;
        bool pressed;
    } cases[] = {{0, 1, true}, {1, 1, false}, {0, 0, false}, {1, 0, false}, {2, 1, true}};
    for (const auto& c : cases) {
        KeyboardState previous{};
        KeyboardState current{};
        previous[runtime::scancode::space] = c.previous;
        current[runtime::scancode::space] = c.current;
        EXPECT_EQ(runtime::keyPressed(previous, current, runtime::scancode::space), c.pressed)
            << int{c.previous} << " then " << int{c.current};
        EXPECT_FALSE(runtime::keyPressed(previous, current, runtime::scancode::down));
    }
}

constexpr int width = 960;
constexpr int height = 540;
// The game framebuffer renders the logical size at twice its resolution.
constexpr int realWidth = 2 * width;
constexpr int realHeight = 2 * height;
constexpr int real(int logical) { return 2 * logical; }
const Rgba speechBoxColour{200, 0, 200, 255};

KeyboardState keys(std::initializer_list<std::size_t> held) {
    KeyboardState state{};
    for (std::size_t key : held) state[key] = 1;
    return state;
}

// Large enough that the transparent border the texture is clamped to leaves
// the sampled pixels alone.
runtime::TextureRef solidTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    constexpr int side = 32;
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < side * side; ++i) texels.insert(texels.end(), {r, g, b, 255});
    return std::make_shared<engine::Texture>(texels, side, side);
}

bool near(const Rgba& actual, const Rgba& expected, int tolerance = 3) {
    return std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.b - expected.b) <= tolerance;
}

// Appended piece by piece: GCC 12's -Wrestrict misreads a chain of operator+ in a Release build.
std::string text(const Rgba& c) {
    std::string out = "(";
    out += std::to_string(c.r);
    out += ", ";
    out += std::to_string(c.g);
    out += ", ";
    out += std::to_string(c.b);
    out += ")";
    return out;
}

// A real window with the engine's render objects, and the in-game state
// the test makes on it.
class GameWindowTest : public testing::Test {
  protected:
    void openWindow(int windowWidth, int windowHeight) {
        testing_support::openMainWindow(windowWidth, windowHeight);
        engine::createSpriteBatch();
        engine::createAtlasCollection();
        testing_support::startFontSystem();
    }
    void TearDown() override {
        state.reset();
        // The puppets go while the renderer and the context are there.
        runtime::forgetCharacters();
        runtime::resetSceneLayers();
        runtime::scripting::closeScripting();
        ombrel::shutdownPuppetRenderer();
        engine::unloadPaks();
        engine::releaseFonts();
        engine::destroyGameFramebuffer();
        engine::destroyAtlasCollection();
        engine::destroySpriteBatch();
        engine::destroyMainWindow();
    }

    support::ScratchDirectory scratch;
    std::unique_ptr<runtime::InGameState> state;
};

// The in-game state with what the game's start-up makes, over a package
// holding the given scripts and the speech box. Updates and frames run with
// the game framebuffer bound, as in the game loop.
class InGameStateTest : public GameWindowTest {
  protected:
    void SetUp() override {
        openWindow(width, height);
        ombrel::initPuppetRenderer();
        testing_support::makeGameFramebuffer(omath::vec2i(width, height));
        engine::gameFramebuffer().begin();
        ombrel::setTimeSource(engine::currentTime);
        runtime::scripting::initScripting();
    }

    void start(const std::string& bootstrap, std::vector<support::StoredFile> files = {}) {
        const platform::Bytes box =
            platform::readFile(std::string(OM_TEST_FIXTURES) + "/../runtime/fixtures/speechbox.png");
        files.push_back({"bootstrap", bootstrap});
        files.push_back({"ui/speechbox", std::string(box.begin(), box.end())});
        support::writePackage(scratch / "plpak" / "game.pak", files, scratch / "sources");
        const support::Captured output = support::captureOutput([&] {
            engine::loadPaks(scratch.path());
            state = std::make_unique<runtime::InGameState>();
        });
        EXPECT_NE(output.out.find("[Runtime] info: Game started...\n"), std::string::npos);
    }

    void update(int times = 1, const KeyboardState& held = {}) {
        for (int i = 0; i < times; ++i) state->updateWithKeys(held);
    }
    // Held for one update, then released for one.
    void press(std::size_t key) {
        update(1, keys({key}));
        update();
    }

    // The game framebuffer after one frame, at its real size.
    testing_support::Pixels frame() {
        engine::gameFramebuffer().begin();
        testing_support::clearToBlack();
        state->draw();
        return testing_support::Pixels::read(realWidth, realHeight);
    }

    std::string global(const char* name) {
        return lua_testing::global(runtime::scripting::mainLuaState(), name);
    }
};

TEST_F(InGameStateTest, BackgroundFadesTake41UpdatesAndRestartOnANewPicture) {
    start("function bootstrap() end");
    const runtime::TextureRef first = solidTexture(255, 0, 0);
    const runtime::TextureRef second = solidTexture(0, 0, 255);
    const runtime::TextureRef third = solidTexture(0, 255, 0);

    runtime::setBackground("first", first);
    EXPECT_EQ(runtime::backgroundFade(), 0.0f);
    update(40);
    EXPECT_LT(runtime::backgroundFade(), 1.0f) << "40 steps of 0.025 stay below 1";
    EXPECT_EQ(runtime::currentBackground(), nullptr);
    update();
    EXPECT_EQ(runtime::backgroundFade(), 1.0f);
    EXPECT_EQ(runtime::currentBackground(), first);
    EXPECT_EQ(runtime::nextBackground(), first);

    runtime::setBackground("first", second);
    EXPECT_EQ(runtime::backgroundFade(), 1.0f) << "the same name changes nothing";
    EXPECT_EQ(runtime::nextBackground(), first);

    runtime::setBackground("second", second);
    update(20);
    runtime::setBackground("third", third);
    EXPECT_EQ(runtime::backgroundFade(), 0.0f) << "a change restarts the fade";
    EXPECT_EQ(runtime::currentBackground(), first);
    EXPECT_EQ(runtime::nextBackground(), third);
    EXPECT_EQ(runtime::backgroundName(), "third");

    // The same CG twice fades in again.
    runtime::setCG(second);
    update(41);
    EXPECT_EQ(runtime::cgFade(), 1.0f);
    runtime::setCG(second);
    EXPECT_EQ(runtime::cgFade(), 0.0f);
    runtime::setCG(nullptr);
    update(41);
    EXPECT_EQ(runtime::currentCG(), nullptr);
}

TEST_F(InGameStateTest, LayersCrossFadeAndACgCoversTheBackground) {
    start("function bootstrap() end");
    runtime::setBackground("red", solidTexture(255, 0, 0));
    update(41);
    EXPECT_TRUE(near(frame().at(real(480), real(100)), {255, 0, 0, 255}))
        << text(frame().at(real(480), real(100)));

    runtime::setBackground("blue", solidTexture(0, 0, 255));
    update(16);
    // Premultiplied: the old picture at 1 - f, then the new one at f over it.
    const float f = runtime::backgroundFade();
    const Rgba mixed{static_cast<std::uint8_t>(255 * (1 - f) * (1 - f) + 0.5f), 0,
                     static_cast<std::uint8_t>(255 * f + 0.5f), 255};
    EXPECT_TRUE(near(frame().at(real(480), real(100)), mixed))
        << text(frame().at(real(480), real(100))) << " at fade " << f << ", expected " << text(mixed);
    update(25);
    EXPECT_TRUE(near(frame().at(real(100), real(100)), {0, 0, 255, 255}));

    runtime::setCG(solidTexture(0, 255, 0));
    update(41);
    EXPECT_TRUE(near(frame().at(real(480), real(100)), {0, 255, 0, 255}))
        << text(frame().at(real(480), real(100)));
    runtime::setCG(nullptr);
    update(41);
    EXPECT_TRUE(near(frame().at(real(480), real(100)), {0, 0, 255, 255}))
        << text(frame().at(real(480), real(100)));
}

TEST_F(InGameStateTest, SpaceCompletesALineFirstThenContinuesTheScene) {
    start("function bootstrap() start_scene('s') end",
          {{"scenes/s",
            "think('Hello there, this is a long line'); trace = 'one'\n"
            "answer = choice('Which?', {'a', 'b', 'c'}); trace = 'two'\n"
            "think('After'); trace = 'three'"}});
    runtime::DialogueRenderer& lines = runtime::dialogue();
    update(6);
    ASSERT_FALSE(lines.isDone());
    press(runtime::scancode::space);
    EXPECT_TRUE(lines.isDone()) << "the first Space completes the line";
    EXPECT_EQ(global("trace"), "nil");
    press(runtime::scancode::space);
    EXPECT_EQ(global("trace"), "one");
    EXPECT_TRUE(lines.isChoice());

    // A held key presses once; Up and Down move the highlight.
    update(1, keys({runtime::scancode::down}));
    update(3, keys({runtime::scancode::down}));
    EXPECT_EQ(lines.selectedChoice(), 2);
    update();
    press(runtime::scancode::down);
    EXPECT_EQ(lines.selectedChoice(), 3);
    press(runtime::scancode::up);
    EXPECT_EQ(lines.selectedChoice(), 2);

    // Left Ctrl hides the interface and its keys; the reveal goes on.
    const std::size_t revealed = lines.revealed();
    update(1, keys({runtime::scancode::leftCtrl, runtime::scancode::space}));
    update(20, keys({runtime::scancode::leftCtrl}));
    EXPECT_TRUE(runtime::isUiHidden());
    EXPECT_GT(lines.revealed(), revealed);
    update(1, keys({runtime::scancode::leftCtrl, runtime::scancode::down}));
    EXPECT_EQ(lines.selectedChoice(), 2);
    update();
    EXPECT_FALSE(runtime::isUiHidden());

    press(runtime::scancode::space);
    press(runtime::scancode::space);
    EXPECT_EQ(global("answer"), "2");
    EXPECT_EQ(global("trace"), "two");
}

TEST_F(InGameStateTest, JumpsDecayScenesChangeOnTheNextUpdateAndTheClockAdvances) {
    start(
        "function bootstrap() a = define('a', 'm'); a:jump(1); b = define('b', 'm')\n"
        "b:jump(0.2); start_scene('s') end",
        {{"scenes/s", "scene.change('t')"}, {"scenes/t", "trace = 'started'; yield()"}});
    EXPECT_EQ(runtime::scripting::pendingScene(), "t");
    double source = 41.5;
    ombrel::setTimeSource([&] { return source; });
    const double last = ombrel::lastTime();
    update();
    EXPECT_EQ(global("trace"), "started");
    EXPECT_EQ(runtime::scripting::pendingScene(), "");
    EXPECT_EQ(ombrel::currentTime(), 41.5);
    EXPECT_EQ(ombrel::deltaTime(), 41.5 - last);
    source = 42.0;
    update();
    EXPECT_EQ(ombrel::deltaTime(), 0.5);
    EXPECT_EQ(runtime::requireCharacter("a").jump, 0.0f);
    EXPECT_FLOAT_EQ(runtime::requireCharacter("b").jump, -0.3f);
    update();
    EXPECT_EQ(runtime::requireCharacter("a").jump, 0.0f);
    EXPECT_FLOAT_EQ(runtime::requireCharacter("b").jump, -0.3f);
}

TEST_F(InGameStateTest, TheSpeechBoxAndItsTextShowUnlessLeftCtrlIsHeld) {
    start("function bootstrap() end");
    EXPECT_TRUE(engine::atlasCollection().has("ui/speechbox"));
    runtime::DialogueRenderer& lines = runtime::dialogue();
    lines.pushText("", "Hello");
    update(40);

    testing_support::Pixels pixels = frame();
    // The box's top-left corner is at (64, 540 - 164), the line 32 further
    // right; the box covers 40 by 20 logical units.
    EXPECT_EQ(pixels.at(real(64), real(376)), speechBoxColour) << text(pixels.at(real(64), real(376)));
    EXPECT_EQ(pixels.at(real(64 + 40) - 1, real(376 + 20) - 1), speechBoxColour);
    EXPECT_TRUE(pixels.at(real(64) - 1, real(376)).isBlack());
    EXPECT_TRUE(pixels.at(real(64 + 40), real(376 + 20)).isBlack());
    const testing_support::Pixels::Box line = pixels.ink(real(90), real(400), realWidth, realHeight);
    ASSERT_FALSE(line.empty());
    EXPECT_GE(line.left, real(96));
    EXPECT_GE(line.top, real(408));
    EXPECT_TRUE(pixels.ink(0, 0, realWidth, real(376)).empty());

    // A question starts 26 higher.
    lines.pushChoices("Which?", {"a"});
    update(40);
    // Right of the box.
    const testing_support::Pixels::Box question = frame().ink(real(104), real(380), realWidth, real(408));
    ASSERT_FALSE(question.empty());
    EXPECT_GE(question.top, real(382));

    update(1, keys({runtime::scancode::leftCtrl}));
    pixels = frame();
    EXPECT_TRUE(pixels.ink().empty()) << "the box and the text are hidden";
    update();
    EXPECT_EQ(frame().at(real(64), real(376)), speechBoxColour);
}

// A CG skips the puppet scene; with no character on stage the scene still
// runs, composes nothing over the background and leaves the speech box and
// the text to draw exactly as they do over a CG of the same picture.
TEST_F(InGameStateTest, WithNoCharacterTheSceneRunsAndTheFrameMatchesOneUnderACg) {
    start("function bootstrap() end");
    const runtime::TextureRef picture = solidTexture(40, 90, 160);
    const Rgba pictureColour{40, 90, 160, 255};
    runtime::setBackground("picture", picture);
    runtime::DialogueRenderer& lines = runtime::dialogue();
    lines.pushText("Mira", "Hello");
    lines.skip();

    runtime::setCG(picture);
    update(41);
    const testing_support::Pixels underCg = frame();
    EXPECT_EQ(ombrel::sceneSize(), omath::vec2i(640, 480)) << "start-up's size: no scene ran";
    runtime::setCG(nullptr);
    update(41);
    const testing_support::Pixels afterScene = frame();
    EXPECT_EQ(ombrel::sceneSize(), omath::vec2i(realWidth, realHeight));

    EXPECT_TRUE(near(afterScene.at(real(480), real(100)), pictureColour))
        << text(afterScene.at(real(480), real(100)));
    EXPECT_EQ(afterScene.at(real(64), real(376)), speechBoxColour);
    int textPixels = 0;
    for (int y = real(400); y < realHeight; ++y) {
        for (int x = real(90); x < realWidth; ++x) {
            if (!near(afterScene.at(x, y), pictureColour, 0)) ++textPixels;
        }
    }
    EXPECT_GT(textPixels, 0) << "the line is drawn";
    // Along the edges the picture fades into its clamped border, which the CG
    // covers a second time.
    constexpr int edge = 64;
    int differing = 0;
    for (int y = edge; y < realHeight - edge; ++y) {
        for (int x = edge; x < realWidth - edge; ++x) {
            if (afterScene.at(x, y) == underCg.at(x, y)) continue;
            if (differing++ == 0) {
                ADD_FAILURE() << "first difference at (" << x << ", " << y
                              << "): " << text(afterScene.at(x, y)) << " after the scene, "
                              << text(underCg.at(x, y)) << " under the CG";
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

// The example game's Mira, as tools/make_example_puppets.py paints her.
const Rgba miraBody{214, 58, 150, 255};
const Rgba skin{244, 206, 176, 255};
const Rgba eyeColour{34, 28, 44, 255};

// The puppet scene is drawn at the game framebuffer's real size, its origin
// at the centre; a character stands 512 below it at its slot.
int slotX(int slot) { return realWidth / 2 + static_cast<int>(runtime::Character::stageX(slot)); }

// Through the body of a character on stage, just above the speech box.
constexpr int bodyY = 730;

// Above the centres of the eyes of a character in slot 0 with its head
// straight: on the open eye, on the face once the eye is shut.
constexpr int eyeProbeY = 436;
constexpr int eyeProbeX[] = {378, 506};

// One pixel of the bound framebuffer, y downward.
Rgba pixelAt(int x, int y) {
    std::array<std::uint8_t, 4> rgba{};
    platform::gl().glReadPixels(x, realHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Frames of a game run: each step is called once per frame, after the frame
// was drawn, until it returns true; the next step takes the following frames.
class Steps {
  public:
    explicit Steps(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {}
    // False once every step is done.
    bool operator()() {
        if (steps_[next_]()) ++next_;
        return next_ < steps_.size();
    }

  private:
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
};

// The engine's game loop on a window of the size engine start-up makes (the
// loop resizes it to the logical size), over a package with the bootstrap
// script, the speech box and the example game's Mira as "chars/mira".
class StageTest : public GameWindowTest {
  protected:
    void SetUp() override { openWindow(640, 480); }

    void useContent(const std::string& bootstrap) {
        const auto bytes = [](const std::string& path) {
            const platform::Bytes read = platform::readFile(path);
            return std::string(read.begin(), read.end());
        };
        const std::string box = std::string(OM_TEST_FIXTURES) + "/../runtime/fixtures/speechbox.png";
        support::writePackage(scratch / "plpak" / "game.pak",
                              {{"bootstrap", bootstrap},
                               {"ui/speechbox", bytes(box)},
                               {"chars/mira", bytes(std::string(OM_EXAMPLE_CONTENT) + "/chars/mira.puppet")}},
                              scratch / "sources");
        support::captureOutput([&] { engine::loadPaks(scratch.path()); });
    }

    // Runs the game loop with `init` as its start-up hook and `frame` as its
    // update hook, with the game framebuffer bound, until `frame` returns
    // false. A failure closes the window rather than reaching the error
    // screen, which would wait for the window to close.
    void play(const std::function<void()>& init, const std::function<bool()>& frame) {
        constexpr int frameLimit = 3000;
        int frames = 0;
        const auto guarded = [](const std::function<void()>& body) {
            try {
                body();
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
                engine::mainWindow().close();
            }
        };
        engine::setGameHooks({
            .gameInit = [&](std::span<const std::string>) { guarded(init); },
            .gameUpdate =
                [&] {
                    guarded([&] {
                        if (!frame() || ++frames == frameLimit) engine::mainWindow().close();
                    });
                },
            .gameCleanup = [] {},
            .gameFixedUpdate = {},
            .gamePostUpdate = {},
            .gamePostDraw = {},
        });
        engine::startGame({}, omath::vec2i(width, height));
        EXPECT_LT(frames, frameLimit) << "the steps never finished";
    }
};

TEST_F(StageTest, ThePuppetLibrarysWarningsGoToTheLogUnderItsTagDisplay) {
    useContent("function bootstrap() end");
    support::Captured captured;
    play(
        [&] {
            runtime::startRuntime({});
            captured = support::captureOutput([] { ombrel::warn("keyframe 2 is skipped"); });
        },
        [] { return false; });
    EXPECT_EQ(captured.out, "[Ombrel] warning: keyframe 2 is skipped\n");
    EXPECT_EQ(captured.err, "");
    ombrel::setWarningSink(nullptr);
}

// Through the runtime's own hooks and the engine's clock.
TEST_F(StageTest, ACharacterStandsAtItsSlotLeavesUnderACgAndFadesOutDisplay) {
    useContent("function bootstrap() mira = define('Mira', 'chars/mira'); mira:show() end");
    omath::vec2i startSize(0, 0);
    runtime::Character* mira = nullptr;
    const auto settledAt = [&](int slot) {
        const float x = mira->puppet->transform.translation.x();
        return std::abs(x - runtime::Character::stageX(slot)) < 0.5f;
    };
    const auto bodyAt = [](int x) { return near(pixelAt(x, bodyY), miraBody); };
    int counted = 0;
    float breath = 0;
    Steps steps({
        // From the centre, where every puppet starts, Mira slides to slot 0
        // and fades in (on a slow machine the slide can take fewer frames
        // than the fade).
        [&] { return settledAt(0) && mira->alpha == 1.0f; },
        [&] {
            EXPECT_EQ(ombrel::sceneSize(), omath::vec2i(realWidth, realHeight));
            EXPECT_TRUE(bodyAt(slotX(0))) << text(pixelAt(slotX(0), bodyY));
            for (int x : {slotX(0) - 160, slotX(0) + 160, slotX(1), slotX(2)}) {
                EXPECT_TRUE(pixelAt(x, bodyY).isBlack()) << x << ": " << text(pixelAt(x, bodyY));
            }
            mira->slot = 2;
            return true;
        },
        [&] { return settledAt(2); },
        [&] {
            EXPECT_TRUE(bodyAt(slotX(2)));
            EXPECT_TRUE(pixelAt(slotX(0), bodyY).isBlack());
            runtime::setCG(solidTexture(0, 255, 0));
            breath = mira->breath;
            return true;
        },
        // Gone at once while the CG fades in, and not animated.
        [&] {
            EXPECT_FALSE(bodyAt(slotX(2))) << text(pixelAt(slotX(2), bodyY));
            EXPECT_EQ(mira->breath, breath);
            return runtime::cgFade() == 1.0f;
        },
        [&] {
            runtime::setCG(nullptr);
            counted = 0;
            return true;
        },
        // The CG fades out over 41 frames; in the 41st the character is back.
        [&] {
            ++counted;
            if (!bodyAt(slotX(2))) return false;
            EXPECT_EQ(counted, 41);
            mira->shown = false;
            counted = 0;
            return true;
        },
        // Hidden at full alpha: still drawn in the next 9 frames, not in the 10th.
        [&] {
            ++counted;
            EXPECT_EQ(bodyAt(slotX(2)), counted < 10)
                << "frame " << counted << ": " << text(pixelAt(slotX(2), bodyY));
            return counted == 12;
        },
    });
    play(
        [&] {
            runtime::startRuntime({});
            startSize = ombrel::sceneSize();
            mira = &runtime::requireCharacter("Mira");
            if (!mira->puppet) throw std::runtime_error("Mira has no puppet");
        },
        [&] {
            runtime::updateRuntime();
            return steps();
        });
    EXPECT_EQ(startSize, omath::vec2i(640, 480)) << "start-up makes the targets at 640 by 480";
}

TEST_F(StageTest, ParametersWrittenInAFrameShapeThePuppetFromTheNextDisplay) {
    useContent("function bootstrap() mira = define('Mira', 'chars/mira'); mira:show() end");
    // Frame times and deltas; the eyes close for the 0.2 s before 4, and a
    // long delta shuts or opens them at once.
    const struct {
        double time;
        float delta;
        bool shut;
    } frames[] = {
        {1.0, 100, false}, {3.9, 100, false},  // written shut after this frame's update
        {3.95, 0, true},   {4.5, 100, true},   // written open
        {4.6, 100, false},
    };
    std::size_t index = 0;
    play(
        [&] {
            ombrel::initPuppetRenderer();
            ombrel::setTimeSource(engine::currentTime);
            runtime::scripting::initScripting();
            state = std::make_unique<runtime::InGameState>();
            runtime::requireCharacter("Mira").nextBlinkTime = 4;
        },
        [&] {
            state->updateWithKeys({});
            state->drawAt(frames[index].time, frames[index].delta);
            // The first frame already shows the character at its slot.
            for (int x : eyeProbeX) {
                const Rgba pixel = pixelAt(x, eyeProbeY);
                EXPECT_TRUE(near(pixel, frames[index].shut ? skin : eyeColour))
                    << "frame " << index << " at " << x << ": " << text(pixel);
            }
            return ++index < std::size(frames);
        });
    EXPECT_EQ(index, std::size(frames));
}

}  // namespace
