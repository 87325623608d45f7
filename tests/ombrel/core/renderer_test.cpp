/*
 * Exercises the puppet renderer on a live GL context and checks the GL state and pixels it leaves
 * behind. A test sets the viewport size, opens the scene with beginScene, fills parts of it with
 * plain GL clears, closes it with endScene, then reads back the scene target, the composite target
 * or the window. The renderer is reached through free functions and GL bindings are global, so
 * helpers and tests share state and the order of calls matters.
 */
#include "ombrel/core/renderer.hpp"

#include <gtest/gtest.h>

#include <array>

#include "ombrel/core/nodes/factory.hpp"
#include "support/puppet_render.hpp"

namespace {

using testing_support::colorNear;
using testing_support::Pixels;
using testing_support::rgba;
using testing_support::targetPixels;

class PuppetRenderer : public testing_support::PuppetRenderTest {};

GLint integer(GLenum name) {
    GLint value = 0;
    platform::gl().glGetIntegerv(name, &value);
    return value;
}

// GL_VIEWPORT writes four integers in the order x, y, width, height, so the array must hold at
// least four.
std::array<GLint, 4> viewport() {
    std::array<GLint, 4> value{};
    platform::gl().glGetIntegerv(GL_VIEWPORT, value.data());
    return value;
}

// Asks the driver for the size of mip level 0. The texture stays bound to GL_TEXTURE_2D on the
// active unit afterwards.
omath::vec2i textureSize(GLuint texture) {
    const platform::GlApi& gl = platform::gl();
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    GLint height = 0;
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    return omath::vec2i(width, height);
}

// Both targets must be complete and have all four attachments at the same size. Framebuffer 0 is
// bound on return, whatever was bound before.
void expectTargetsOfSize(int width, int height) {
    const platform::GlApi& gl = platform::gl();
    for (const ombrel::RenderTargetNames& target : {ombrel::sceneTarget(), ombrel::compositeTarget()}) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        for (GLuint texture : {target.albedo, target.emissive, target.bump, target.depthStencil}) {
            EXPECT_EQ(textureSize(texture), omath::vec2i(width, height));
        }
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(PuppetRenderer, StartsWithCompleteTargetsAndTheNodeTypesItDraws) {
    EXPECT_EQ(ombrel::sceneSize(), omath::vec2i(640, 480));
    expectTargetsOfSize(640, 480);
    for (const char* type : {"Node", "Tmp", "Part", "Mask", "Composite", "MeshGroup"}) {
        EXPECT_NE(ombrel::findNodeFactory(type), nullptr) << type;
    }
    ombrel::SceneShader& scene = ombrel::sceneShader();
    // GL gives -1 for a name that is not an active uniform, so mvp must survive compilation while
    // ambientLight must not be there.
    EXPECT_GE(scene.uniformLocation("mvp"), 0);
    EXPECT_EQ(scene.uniformLocation("ambientLight"), -1);
}

TEST_F(PuppetRenderer, ViewportSizeReallocatesOnlyWhenItChanges) {
    ombrel::setViewportSize(1920, 1080);
    expectTargetsOfSize(1920, 1080);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 1920, 1080}));

    // The same size touches nothing, not even the viewport or the binding.
    const ombrel::RenderTargetNames scene = ombrel::sceneTarget();
    // A non-zero framebuffer and an odd viewport act as markers: a call that reallocated would
    // leave 0, 0, 1920, 1080 behind, as the first one did.
    platform::gl().glBindFramebuffer(GL_FRAMEBUFFER, scene.framebuffer);
    platform::gl().glViewport(1, 2, 3, 4);
    ombrel::setViewportSize(1920, 1080);
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{1, 2, 3, 4}));
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(scene.framebuffer));
    platform::gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // The negative width is refused before the stored size changes, so the scene is still 1920 by
    // 1080 after the throw.
    EXPECT_THROW(ombrel::setViewportSize(-1, 10), ombrel::Error);
    EXPECT_EQ(ombrel::sceneSize(), omath::vec2i(1920, 1080));
}

TEST_F(PuppetRenderer, BeginClearsTheChannelsButNotTheStencilAndEndHandsTheStateBack) {
    const platform::GlApi& gl = platform::gl();
    ombrel::setViewportSize(64, 64);
    const ombrel::RenderTargetNames scene = ombrel::sceneTarget();
    // All three colour attachments are filled with white and the stencil with 7, so zeros found
    // later can only come from beginScene. A clear reaches only the enabled draw buffers, hence
    // the explicit list.
    const GLenum all[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    gl.glBindFramebuffer(GL_FRAMEBUFFER, scene.framebuffer);
    gl.glDrawBuffers(3, all);
    gl.glClearColor(1, 1, 1, 1);
    gl.glClearStencil(7);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);

    ombrel::beginScene();
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(scene.framebuffer));
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 64, 64}));
    // Blending is switched per draw buffer, and the plain glIsEnabled query answers for buffer 0
    // alone, so each index is asked separately.
    for (GLuint i = 0; i < 3; ++i) EXPECT_TRUE(gl.glIsEnabledi(GL_BLEND, i)) << i;
    EXPECT_FALSE(gl.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(gl.glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_DRAW_BUFFER2), GL_COLOR_ATTACHMENT2);

    // Albedo is cleared to fully transparent, which lets the background show where nothing is
    // drawn. The other two channels are cleared to opaque black.
    EXPECT_EQ(targetPixels(scene.framebuffer, GL_COLOR_ATTACHMENT0, 64, 64).at(10, 50), rgba(0, 0, 0, 0));
    EXPECT_EQ(targetPixels(scene.framebuffer, GL_COLOR_ATTACHMENT1, 64, 64).at(10, 50), rgba(0, 0, 0, 1));
    EXPECT_EQ(targetPixels(scene.framebuffer, GL_COLOR_ATTACHMENT2, 64, 64).at(10, 50), rgba(0, 0, 0, 1));
    // glReadPixels takes from the read framebuffer, so that is bound here. The 7 written before
    // beginScene must still be there, since beginScene leaves the stencil alone.
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, scene.framebuffer);
    std::uint8_t stencil = 0;
    gl.glReadPixels(5, 5, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_EQ(stencil, 7);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    ombrel::endScene();
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_FALSE(gl.glIsEnabled(GL_BLEND));
    // The indexed queries catch a blend switch left on for attachment 1 or 2, which the query
    // above would miss.
    for (GLuint i = 0; i < 3; ++i) EXPECT_FALSE(gl.glIsEnabledi(GL_BLEND, i)) << i;
    EXPECT_TRUE(gl.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(gl.glIsEnabled(GL_CULL_FACE));
}

// Paints the scene's albedo in its top-left quarter (y downward) with
// half-transparent red, premultiplied.
void paintTopLeftQuarter() {
    const platform::GlApi& gl = platform::gl();
    ombrel::beginScene();
    // glClear ignores the viewport but obeys the scissor box, so the scissor is what limits the
    // fill to one quarter.
    gl.glEnable(GL_SCISSOR_TEST);
    // GL counts y from the bottom: rows 32 to 63 of a 64-pixel target are its upper half.
    gl.glScissor(0, 32, 32, 32);
    gl.glClearColor(0.5f, 0, 0, 0.5f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    // Left on, the scissor would also cut down later clears, such as the one that turns the window
    // blue.
    gl.glDisable(GL_SCISSOR_TEST);
    ombrel::endScene();
}

// Clears whatever framebuffer is bound, so it has to run after endScene has gone back to
// framebuffer 0.
void clearWindowToBlue() {
    platform::gl().glClearColor(0, 0, 1, 1);
    platform::gl().glClear(GL_COLOR_BUFFER_BIT);
}

TEST_F(PuppetRenderer, TheSceneIsShownUprightOverWhatIsBoundAndOnlyInTheArea) {
    ombrel::setViewportSize(64, 64);
    paintTopLeftQuarter();
    clearWindowToBlue();
    ombrel::drawScene(omath::vec4(0, 0, 64, 64));
    EXPECT_FALSE(platform::gl().glIsEnabled(GL_BLEND));
    // The blend gives source plus destination times (1 - 0.5): red 0.5 + 0 and blue 0 + 1 * 0.5.
    // Half has no exact 8-bit value, so the blended pixel is compared with a tolerance.
    const Pixels whole(64, 64);
    // Premultiplied red at half alpha over blue; where the scene is empty the blue stays.
    EXPECT_TRUE(colorNear(whole.at(8, 8), rgba(0.5, 0, 0.5)));
    // The first point lies right of the painted quarter, the second below it. An upside-down image
    // would put red at (8, 40).
    EXPECT_EQ(whole.at(40, 8), rgba(0, 0, 1));
    EXPECT_EQ(whole.at(8, 40), rgba(0, 0, 1));

    // A smaller area at (32, 0): the whole scene shrinks into the top-right
    // quarter, and the viewport is the caller's again afterwards.
    clearWindowToBlue();
    ombrel::drawScene(omath::vec4(32, 0, 32, 32));
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 64, 64}));
    const Pixels part(64, 64);
    // At half scale the 32-pixel painted square covers x 32 to 47 and y 0 to 15, so (46, 14) is
    // just inside, while (52, 4) and (36, 20) fall in the empty part of the scene and (8, 8)
    // outside the area.
    EXPECT_TRUE(colorNear(part.at(36, 4), rgba(0.5, 0, 0.5)));
    EXPECT_TRUE(colorNear(part.at(46, 14), rgba(0.5, 0, 0.5)));
    EXPECT_EQ(part.at(52, 4), rgba(0, 0, 1));
    EXPECT_EQ(part.at(36, 20), rgba(0, 0, 1));
    EXPECT_EQ(part.at(8, 8), rgba(0, 0, 1));
}

TEST_F(PuppetRenderer, CompositePassSwitchesTargetsOnceAndBack) {
    const platform::GlApi& gl = platform::gl();
    ombrel::setViewportSize(64, 64);
    const ombrel::RenderTargetNames composite = ombrel::compositeTarget();
    ombrel::beginScene();
    // Finishing with no pass started must leave the scene target bound.
    ombrel::finishCompositePass();
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(ombrel::sceneTarget().framebuffer));

    ombrel::startCompositePass();
    EXPECT_TRUE(ombrel::compositePassActive());
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(composite.framebuffer));
    EXPECT_EQ(targetPixels(composite.framebuffer, GL_COLOR_ATTACHMENT0, 64, 64).at(3, 3), rgba(0, 0, 0, 0));
    // Green stands for drawn content: a start that cleared again would turn it back to transparent
    // black.
    gl.glClearColor(0, 1, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    // A second start keeps what was drawn.
    ombrel::startCompositePass();
    EXPECT_EQ(targetPixels(composite.framebuffer, GL_COLOR_ATTACHMENT0, 64, 64).at(3, 3), rgba(0, 1, 0, 1));

    // Finishing returns to the scene target, not to framebuffer 0, so drawing can go on in the
    // scene until endScene.
    ombrel::finishCompositePass();
    EXPECT_FALSE(ombrel::compositePassActive());
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(ombrel::sceneTarget().framebuffer));
    ombrel::endScene();
}

}  // namespace
