#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/window.hpp"
#include "engine/game.hpp"
#include "engine/render/batcher.hpp"
#include "engine/render/fbo.hpp"
#include "engine/render/particlesystem.hpp"
#include "engine/render/texture/atlas.hpp"
#include "platform/gl.hpp"
#include "support/needs.hpp"
#include "support/render.hpp"

OM_TEST_NEEDS(gl, audio);

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether `wanted` appear in `lines` in this order, other lines between them allowed.
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    auto at = lines.begin();
    for (const std::string& line : wanted) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) return false;
    }
    return true;
}

GLenum glError() { return platform::gl().glGetError(); }

// What the process keeps for the whole run is released while the platform
// libraries are still loaded, as the program's entry does: at exit they are
// unloaded in no fixed order.
void shutDown() {
    engine::destroyGameFramebuffer();
    engine::destroyAtlasCollection();
    engine::destroyParticleDrawing();
    engine::destroySpriteBatch();
    engine::destroyMainWindow();
}

// The real start-up on an OpenGL 3.3 core context, then two frames that draw
// a sprite and an atlas entry through the game framebuffer: OpenGL reports no
// error at any point, and the sprite reaches the window.
TEST(EngineStartUp, RaisesNoOpenGlErrorOnACoreContextUpToAFrame) {
    testing_support::startSdlVideo();
    testing::internal::CaptureStdout();
    engine::initEngine("engine_test");
    const std::vector<std::string> startUp = linesOf(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(
        inOrder(startUp, {"[Engine] info: Window initialized...", "[Engine] info: Renderer initialized...",
                          "[Engine] info: Texture atlassing initialized...",
                          "[Engine] info: Intialized internal state for renderer..."}))
        << testing::PrintToString(startUp);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR)) << "after start-up";
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    const platform::GlApi& gl = platform::gl();
    gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
    gl.glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_EQ(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    ASSERT_TRUE(engine::hasSpriteBatch());
    ASSERT_TRUE(engine::hasParticleDrawing());
    EXPECT_GE(engine::particleDrawing().vpLocation, 0);
    EXPECT_GE(engine::particleDrawing().sizeLocation, 0);
    ASSERT_TRUE(engine::hasAtlasCollection());
    EXPECT_EQ(engine::atlasCollection().pageCount(), 0u);

    std::optional<engine::Texture> texture;
    int frames = 0;
    testing_support::Rgba shown;
    engine::setGameHooks({
        .gameInit =
            [&](std::span<const std::string>) {
                texture.emplace(testing_support::texelTexture(1, 1, {{255, 0, 0, 255}}));
                engine::atlasCollection().add("ui/box",
                                              {testing_support::solidImage(2, 2, {0, 0, 255, 255}), 2, 2});
            },
        .gameUpdate =
            [&] {
                ++frames;
                EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frames;
                engine::SpriteBatch& batch = engine::spriteBatch();
                batch.draw(*texture, omath::vec4(100, 100, 50, 50));
                batch.drawFromAtlas("ui/box", omath::vec4(300, 100, 50, 50));
                batch.flush();
                EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frames;
                if (frames == 2) engine::mainWindow().close();
            },
        .gameCleanup = [] {},
        .gameFixedUpdate = {},
        .gamePostUpdate = {},
        .gamePostDraw =
            [&] {
                EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frames;
                // From the second frame on the window has the logical size: half the real one.
                if (frames == 2) {
                    const testing_support::Pixels window(960, 540);
                    shown = window.at(125, 125);
                    EXPECT_EQ(window.at(325, 125), (testing_support::Rgba{0, 0, 255, 255}));
                }
            },
    });
    engine::startGame({}, omath::vec2i(960, 540));
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(shown, (testing_support::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR)) << "after the game loop";
    EXPECT_TRUE(engine::hasGameFramebuffer());
    EXPECT_EQ(engine::gameFramebuffer().realSize(), omath::vec2i(1920, 1080));
    texture.reset();
    shutDown();
}

}  // namespace
