/*
 * Drives the puppet renderer in a real GL context and judges it by what GL reports afterwards:
 * bindings, enables, viewport, target sizes and pixels read back. A test usually sets the scene
 * size, paints or draws between beginScene and endScene, and compares. Targets, scene size and the
 * draw limit switch are state shared by the whole renderer, so tests that count on pixel positions
 * set the size first. The LimitedPasses tests go furthest: they plant leftovers in the targets and
 * require limited passes to give the same bytes as whole-target passes, and to leave the corners
 * alone.
 */
#include "ombrel/core/renderer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ombrel/core/nodes/common.hpp"
#include "ombrel/core/nodes/composite.hpp"
#include "ombrel/core/nodes/factory.hpp"
#include "ombrel/core/nodes/part.hpp"
#include "ombrel/core/param.hpp"
#include "support/needs.hpp"
#include "support/puppet_render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using testing_support::colorNear;
using testing_support::Pixels;
using testing_support::rgba;
using testing_support::targetPixels;

// Adds nothing to the base fixture; it only gives these tests a suite name apart from
// LimitedPasses below.
class PuppetRenderer : public testing_support::PuppetRenderTest {};

// Fits only names for which GL writes a single value. GL_VIEWPORT writes four and would run past
// the variable, hence viewport() below.
GLint integer(GLenum name) {
    GLint value = 0;
    platform::gl().glGetIntegerv(name, &value);
    return value;
}

// The order is x, y, width, height, with x and y at the lower-left corner.
std::array<GLint, 4> viewport() {
    std::array<GLint, 4> value{};
    platform::gl().glGetIntegerv(GL_VIEWPORT, value.data());
    return value;
}

// Asks the driver for the size of mip level 0 instead of trusting the renderer's own record. The
// texture stays bound to the active unit afterwards.
omath::vec2i textureSize(GLuint texture) {
    const platform::GlApi& gl = platform::gl();
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    GLint height = 0;
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    return omath::vec2i(width, height);
}

// Checks both targets and ends with framebuffer 0 bound, so clears and reads that follow do not
// land in a target by accident.
void expectTargetsOfSize(int width, int height) {
    const platform::GlApi& gl = platform::gl();
    for (const ombrel::RenderTargetNames& target : {ombrel::sceneTarget(), ombrel::compositeTarget()}) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // A framebuffer can be complete with attachments of different sizes, so the status above
        // does not prove that a resize reached all four textures. Each one is measured.
        for (GLuint texture : {target.albedo, target.emissive, target.bump, target.depthStencil}) {
            EXPECT_EQ(textureSize(texture), omath::vec2i(width, height));
        }
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(PuppetRenderer, StartsWithCompleteTargetsAndTheNodeTypesItDraws) {
    // No size has been set yet in this test, so 640 by 480 is what the renderer starts with.
    EXPECT_EQ(ombrel::sceneSize(), omath::vec2i(640, 480));
    expectTargetsOfSize(640, 480);
    for (const char* type : {"Node", "Tmp", "Part", "Mask", "Composite", "MeshGroup"}) {
        EXPECT_NE(ombrel::findNodeFactory(type), nullptr) << type;
    }
    ombrel::SceneShader& scene = ombrel::sceneShader();
    EXPECT_GE(scene.uniformLocation("mvp"), 0);
    // A name without an active uniform in the linked program gives -1, the location that glUniform
    // calls ignore.
    EXPECT_EQ(scene.uniformLocation("ambientLight"), -1);
}

TEST_F(PuppetRenderer, ViewportSizeReallocatesOnlyWhenItChanges) {
    ombrel::setViewportSize(1920, 1080);
    expectTargetsOfSize(1920, 1080);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 1920, 1080}));

    // The same size touches nothing, not even the viewport or the binding.
    const ombrel::RenderTargetNames scene = ombrel::sceneTarget();
    // Marks the state with values the renderer would not choose: its scene target bound and a
    // viewport of 1, 2, 3, 4. If the repeated call reset either one, the checks below would see
    // 64-bit-free, plain differences such as 0, 0, 1920, 1080.
    platform::gl().glBindFramebuffer(GL_FRAMEBUFFER, scene.framebuffer);
    platform::gl().glViewport(1, 2, 3, 4);
    ombrel::setViewportSize(1920, 1080);
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{1, 2, 3, 4}));
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(scene.framebuffer));
    platform::gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // A negative side throws, and the size set before stays in force.
    EXPECT_THROW(ombrel::setViewportSize(-1, 10), ombrel::Error);
    EXPECT_EQ(ombrel::sceneSize(), omath::vec2i(1920, 1080));
}

TEST_F(PuppetRenderer, BeginClearsTheChannelsButNotTheStencilAndEndHandsTheStateBack) {
    const platform::GlApi& gl = platform::gl();
    ombrel::setViewportSize(64, 64);
    const ombrel::RenderTargetNames scene = ombrel::sceneTarget();
    const GLenum all[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    gl.glBindFramebuffer(GL_FRAMEBUFFER, scene.framebuffer);
    // The list of draw buffers belongs to the bound framebuffer. All three are named so that the
    // clear below whitens every colour channel and not just the first.
    gl.glDrawBuffers(3, all);
    // White and stencil 7 are markers. After beginScene the white must be gone from all three
    // channels, while the 7 must still be there.
    gl.glClearColor(1, 1, 1, 1);
    gl.glClearStencil(7);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);

    ombrel::beginScene();
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(scene.framebuffer));
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 64, 64}));
    // Blending is switched per draw buffer, so each of the three is asked by index.
    for (GLuint i = 0; i < 3; ++i) EXPECT_TRUE(gl.glIsEnabledi(GL_BLEND, i)) << i;
    EXPECT_FALSE(gl.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(gl.glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_DRAW_BUFFER2), GL_COLOR_ATTACHMENT2);

    // The first channel is cleared to transparent black, the other two to opaque black, so one
    // shared clear colour would fail here.
    EXPECT_EQ(targetPixels(scene.framebuffer, GL_COLOR_ATTACHMENT0, 64, 64).at(10, 50), rgba(0, 0, 0, 0));
    EXPECT_EQ(targetPixels(scene.framebuffer, GL_COLOR_ATTACHMENT1, 64, 64).at(10, 50), rgba(0, 0, 0, 1));
    EXPECT_EQ(targetPixels(scene.framebuffer, GL_COLOR_ATTACHMENT2, 64, 64).at(10, 50), rgba(0, 0, 0, 1));
    // glReadPixels takes its data from the read binding, which is set here by itself and leaves
    // the draw binding as beginScene made it.
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, scene.framebuffer);
    std::uint8_t stencil = 0;
    gl.glReadPixels(5, 5, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_EQ(stencil, 7);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    ombrel::endScene();
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_FALSE(gl.glIsEnabled(GL_BLEND));
    // The plain GL_BLEND query above answers for draw buffer 0 only. Blending left on for buffer 1
    // or 2 shows up just in this loop.
    for (GLuint i = 0; i < 3; ++i) EXPECT_FALSE(gl.glIsEnabledi(GL_BLEND, i)) << i;
    // endScene hands back depth testing and face culling switched on, the reverse of what the
    // scene is drawn with.
    EXPECT_TRUE(gl.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(gl.glIsEnabled(GL_CULL_FACE));
}

// Paints the scene's albedo in its top-left quarter (y downward) with
// half-transparent red, premultiplied.
void paintTopLeftQuarter() {
    const platform::GlApi& gl = platform::gl();
    ombrel::beginScene();
    // The scissor box is what confines glClear to a quarter. It goes on after beginScene, whose
    // own clear must cover the whole target, and off again before endScene.
    gl.glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so rows 32 to 63 of the 64 are the upper half.
    gl.glScissor(0, 32, 32, 32);
    // Premultiplied: full red times alpha 0.5 is stored as 0.5. A clear does not blend, so exactly
    // this value ends up in the target.
    gl.glClearColor(0.5f, 0, 0, 0.5f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glDisable(GL_SCISSOR_TEST);
    ombrel::endScene();
}

// Clears whatever framebuffer is bound, which is the window after endScene. The viewport does not
// limit a clear, so the whole window turns blue.
void clearWindowToBlue() {
    platform::gl().glClearColor(0, 0, 1, 1);
    platform::gl().glClear(GL_COLOR_BUFFER_BIT);
}

TEST_F(PuppetRenderer, TheSceneIsShownUprightOverWhatIsBoundAndOnlyInTheArea) {
    ombrel::setViewportSize(64, 64);
    paintTopLeftQuarter();
    clearWindowToBlue();
    ombrel::drawScene(omath::vec4(0, 0, 64, 64));
    // Showing the scene needs blending, and it must be off again for the caller.
    EXPECT_FALSE(platform::gl().glIsEnabled(GL_BLEND));
    const Pixels whole(64, 64);
    // Premultiplied red at half alpha over blue; where the scene is empty the blue stays.
    EXPECT_TRUE(colorNear(whole.at(8, 8), rgba(0.5, 0, 0.5)));
    // Compared exactly, unlike the pixel above: nothing of the scene is added here, whereas a half
    // falls between two byte values and needs a tolerance.
    EXPECT_EQ(whole.at(40, 8), rgba(0, 0, 1));
    EXPECT_EQ(whole.at(8, 40), rgba(0, 0, 1));

    // A smaller area at (32, 0): the whole scene shrinks into the top-right
    // quarter, and the viewport is the caller's again afterwards.
    clearWindowToBlue();
    // The area is x, y, width, height with y downward. The 64 pixel scene is halved, so its red
    // quarter shrinks to 16 pixels and covers x 32 to 47 and y 0 to 15 of the window.
    ombrel::drawScene(omath::vec4(32, 0, 32, 32));
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 64, 64}));
    const Pixels part(64, 64);
    // (36, 4) and (46, 14) lie near two opposite corners of the red square. (52, 4) is right of it
    // and (36, 20) below it, both still inside the area, and (8, 8) is outside the area.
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
    // Finishing without a start must do nothing: the scene target stays bound for drawing.
    ombrel::finishCompositePass();
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(ombrel::sceneTarget().framebuffer));

    ombrel::startCompositePass();
    EXPECT_TRUE(ombrel::compositePassActive());
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(composite.framebuffer));
    // The first start of a pass clears the composite target to transparent black.
    EXPECT_EQ(targetPixels(composite.framebuffer, GL_COLOR_ATTACHMENT0, 64, 64).at(3, 3), rgba(0, 0, 0, 0));
    // The green stands for a part drawn during the pass. A second start that cleared again would
    // wipe it.
    gl.glClearColor(0, 1, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    // A second start keeps what was drawn.
    ombrel::startCompositePass();
    EXPECT_EQ(targetPixels(composite.framebuffer, GL_COLOR_ATTACHMENT0, 64, 64).at(3, 3), rgba(0, 1, 0, 1));

    ombrel::finishCompositePass();
    EXPECT_FALSE(ombrel::compositePassActive());
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(ombrel::sceneTarget().framebuffer));
    ombrel::endScene();
}

// The reach of a box through the default camera over a 64 × 64 scene:
// puppet space (0, 0) is the target's centre, y downward.
TEST_F(PuppetRenderer, AReachCoversEveryPixelTheBoxCanTouchAndTheWholeSceneWhenUnknown) {
    ombrel::setViewportSize(64, 64);
    const omath::mat4 camera = ombrel::sceneCamera().matrix();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With -1 in the last place every point gets w = -1. Dividing by it would mirror the corners
    // to wrong places, so the reach has to fall back to the whole scene.
    omath::mat4 behindTheEye = omath::mat4Identity();
    behindTheEye(3, 3) = -1;
    const struct {
        const char* what;
        omath::mat4 mvp;
        omath::vec4 box;
        // Edges x0, y0, x1, y1 in window coordinates, y upward. They are held between -1 and 65
        // for 64 pixels. The box moved by (10, -10) and doubled spans x 42 to 50 and y 34 to 42,
        // which a pixel more on each side makes 41, 33, 51, 43.
        ombrel::PixelArea reach;
    } cases[] = {
        // In window coordinates x runs from 28.5 to 40.25 and y (upward)
        // from 22 to 30: floor and ceiling, then a pixel more.
        {"a box rounded outward, a pixel wider", camera, {-3.5f, 2, 8.25f, 10}, {27, 21, 42, 31}},
        {"a box scaled and moved",
         camera * omath::mat4Translation(10, -10, 0) * omath::mat4Scaling(2, 2, 1),
         {0, 0, 4, 4},
         {41, 33, 51, 43}},
        {"a box past the target's edge", camera, {20, -40, 90, -20}, {51, 51, 65, 65}},
        // Nothing: kept to a pixel beyond the target, without overflow.
        {"a box far away", camera, {1e30f, 1e30f, 2e30f, 2e30f}, {65, -1, 65, -1}},
        {"a corner that is not finite", camera, {0, 0, nan, 4}, {0, 0, 64, 64}},
        {"corners behind the eye", behindTheEye, {-1, -1, 1, 1}, {0, 0, 64, 64}},
    };
    for (const auto& c : cases) {
        const ombrel::PixelArea reach = ombrel::reachOf(c.mvp, c.box);
        EXPECT_EQ(reach, c.reach) << c.what << ": (" << reach.x0 << ", " << reach.y0 << ") to (" << reach.x1
                                  << ", " << reach.y1 << ")";
    }
}

// Only DestinationIn takes colour away where nothing is drawn: the
// composite blit of every other mode may skip the transparent texels.
TEST_F(PuppetRenderer, TransparentBlackKeepsTheDestinationInEveryModeButDestinationIn) {
    // Walks the enum by number up to blendModeCount, so a mode added to the enum and the count is
    // checked too. This relies on the modes being numbered from 0 without gaps.
    for (std::size_t i = 0; i < ombrel::blendModeCount; ++i) {
        const auto mode = static_cast<ombrel::BlendMode>(i);
        EXPECT_EQ(ombrel::transparentKeepsDestination(mode), mode != ombrel::BlendMode::DestinationIn)
            << ombrel::blendModeName(mode);
    }
}

// The three channels of the scene target, bottom row first.
std::vector<std::uint8_t> sceneChannels() {
    const platform::GlApi& gl = platform::gl();
    const omath::vec2i size = ombrel::sceneSize();
    // Bytes of one channel at four per pixel: 160 by 120 gives 76800, so the three channels fill
    // 230400 bytes one after another.
    const std::size_t plane = static_cast<std::size_t>(size.x()) * static_cast<std::size_t>(size.y()) * 4;
    std::vector<std::uint8_t> bytes(plane * 3);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, ombrel::sceneTarget().framebuffer);
    // Rows are packed without padding, as the plane size above assumes.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (GLenum i = 0; i < 3; ++i) {
        // The read buffer is part of the framebuffer's state, so the scene target is left reading
        // its third attachment.
        gl.glReadBuffer(GL_COLOR_ATTACHMENT0 + i);
        gl.glReadPixels(0, 0, size.x(), size.y(), GL_RGBA, GL_UNSIGNED_BYTE, bytes.data() + plane * i);
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return bytes;
}

// Leftovers where only limited passes leave them: the composite target's
// channels and the stencil of both targets. A pass that reads outside what
// it cleared picks them up.
void leaveJunk(float shade, int stencil) {
    const platform::GlApi& gl = platform::gl();
    const GLenum all[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    // Red, green and alpha follow the shade: 1 gives (1, 0, 0.5, 1) and 0.25 gives (0.25, 0.75,
    // 0.5, 0.25), so two shades differ in three components.
    gl.glClearColor(shade, 1 - shade, 0.5f, shade);
    gl.glClearStencil(stencil);
    for (const GLuint framebuffer :
         {ombrel::compositeTarget().framebuffer, ombrel::sceneTarget().framebuffer}) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glDrawBuffers(3, all);
        // The scene's colours are overwritten as well, but beginScene clears those; its stencil is
        // what survives into the frame. A scissor box that is switched on confines these clears
        // too.
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// x and y count from the lower-left corner, as glReadPixels does.
std::uint8_t stencilAt(GLuint framebuffer, int x, int y) {
    const platform::GlApi& gl = platform::gl();
    std::uint8_t value = 0;
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return value;
}

// Two puppets on a 160 × 120 scene: the composite fixture (a composite with
// a dodge mask, a mesh group bending a masked part) and the mask fixture (a part under mask nodes,
// a dodge mask and a part as source), textured with gradients so that edges
// and thresholds fall inside pixels. Each case is drawn with whole-target
// passes over clean targets and with limited passes over leftovers of two
// kinds; all three channels must come out the same to the byte.
class LimitedPasses : public testing_support::PuppetRenderTest {
  protected:
    void SetUp() override {
        PuppetRenderTest::SetUp();
        layers = testing_support::loadFixturePuppet(
            "composite_puppet.json", {"layer_back_1x1.png", "quad_2x2.png", "alpha_steps_2x1.png"});
        masked =
            testing_support::loadFixturePuppet("mask_puppet.json", {"quad_2x2.png", "alpha_steps_2x1.png"});
        // The casts are to references, so a fixture node of another type throws std::bad_cast here
        // instead of being used as the wrong class.
        composite = &dynamic_cast<ombrel::Composite&>(*layers->findNode(20));
        // The flag the mesh group bends is cut by the window as well.
        auto& window = dynamic_cast<ombrel::Drawable&>(*layers->findNode(30));
        // Replaces the part's mask list. The id 30 and the pointer name the same node, and both
        // puppet and mask belong to the same fixture, so the pointer lasts as long as the part.
        dynamic_cast<ombrel::Part&>(*layers->findNode(41)).masks = {
            {30, ombrel::MaskingMode::DodgeMask, &window}};
        ombrel::setViewportSize(160, 120);
    }
    void TearDown() override {
        // The switch outlives the test, and LeaveWhatNoPassReadsUntouched ends with it off.
        // Without this line later tests would draw with whole-target passes.
        ombrel::setDrawLimits(true);
        // The puppets go before the base fixture takes down the surroundings they were loaded in.
        layers.reset();
        masked.reset();
        PuppetRenderTest::TearDown();
    }

    // Draws one full frame and returns its channels. update() runs for each puppet before its
    // draw(), so transforms and parameters changed by the test take effect. The masked puppet is
    // drawn second and lies on top where the two overlap.
    std::vector<std::uint8_t> frame() {
        ombrel::beginScene();
        for (ombrel::Puppet* puppet : {layers.get(), masked.get()}) {
            puppet->update();
            puppet->draw();
        }
        ombrel::endScene();
        return sceneChannels();
    }

    std::unique_ptr<ombrel::Puppet> layers;
    std::unique_ptr<ombrel::Puppet> masked;
    // Found inside layers and not owned here; it must not be used once layers is reset.
    ombrel::Composite* composite = nullptr;
};

TEST_F(LimitedPasses, DrawTheSamePixelsAsWholeTargetPasses) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        ombrel::Transform layers;
        ombrel::Transform masked;
        // Becomes the x value of the first parameter of layers, which moves the mesh group.
        float sway;
        ombrel::BlendMode blend;
        float opacity;
        // The mode given to the composite's first mask, so the window either shows or dodges what
        // lies under it.
        ombrel::MaskingMode window;
        // When set, the caller has a scissor box of its own, which the limits must respect and
        // give back.
        bool callerScissor;
    } cases[] = {
        {"apart, as loaded", ombrel::Transform({-45, -20, 0}), ombrel::Transform({40, 25, 0}), 0,
         ombrel::BlendMode::Multiply, 0.5f, ombrel::MaskingMode::DodgeMask, false},
        {"scaled, turned and over the edges", ombrel::Transform({-70, -50, 0}, {0, 0, 0.4f}, {1.5f, 0.75f}),
         ombrel::Transform({75, 50, 0}, {0, 0, -0.7f}, {1.3f, 1.3f}), 0, ombrel::BlendMode::Screen, 1,
         ombrel::MaskingMode::Mask, false},
        {"a swaying mesh group, a faint composite", ombrel::Transform({10, 0, 0}, {0, 0, 0}, {-1.25f, 1}),
         ombrel::Transform({-20, 10, 0}, {0, 0, 3.0f}, {0.6f, 0.9f}), 0.7f, ombrel::BlendMode::Normal, 0.3f,
         ombrel::MaskingMode::DodgeMask, false},
        {"a composite that takes colour away outside its parts", ombrel::Transform({-30, 0, 0}),
         ombrel::Transform({30, 0, 0}), 0.2f, ombrel::BlendMode::DestinationIn, 1,
         ombrel::MaskingMode::DodgeMask, false},
        {"a composite of no finite opacity", ombrel::Transform({-30, 0, 0}), ombrel::Transform({30, 0, 0}), 0,
         ombrel::BlendMode::Normal, nan, ombrel::MaskingMode::DodgeMask, false},
        {"inside the caller's scissor box", ombrel::Transform({-45, -20, 0}), ombrel::Transform({40, 25, 0}),
         0.5f, ombrel::BlendMode::Lighten, 0.8f, ombrel::MaskingMode::Mask, true},
    };
    const platform::GlApi& gl = platform::gl();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        layers->transform = c.layers;
        masked->transform = c.masked;
        layers->parameters[0]->value = omath::vec2(c.sway, 0);
        composite->blendMode = c.blend;
        composite->opacity = c.opacity;
        composite->masks[0].mode = c.window;
        if (c.callerScissor) {
            // Switched on before the reference frames as well, so both ways of drawing are held to
            // the same box: x 30 to 119 and y 20 to 89.
            gl.glEnable(GL_SCISSOR_TEST);
            gl.glScissor(30, 20, 90, 70);
        }

        ombrel::setDrawLimits(false);
        // Two frames are drawn without limits and only the second is kept. The first goes over the
        // planted leftovers, so the reference is drawn over what a whole-target frame leaves.
        leaveJunk(0, 0);
        frame();
        const std::vector<std::uint8_t> whole = frame();
        ombrel::setDrawLimits(true);
        // Shade and stencil change together. With leftovers of 1 and of 0 in the stencil, a pass
        // that tests pixels it never cleared goes wrong whether it takes them for covered or for
        // uncovered.
        for (const auto& [shade, stencil] : {std::pair{1.0f, 1}, std::pair{0.25f, 0}}) {
            leaveJunk(shade, stencil);
            const std::vector<std::uint8_t> limited = frame();
            // Stops the test on unequal sizes, since the search below indexes both vectors up to
            // the length of one.
            ASSERT_EQ(limited.size(), whole.size());
            // Ends as the index of the first differing byte, or as the full size when there is
            // none.
            std::size_t differ = 0;
            while (differ < whole.size() && limited[differ] == whole[differ]) ++differ;
            // The message turns the index into a place. Byte 80000 is channel 1 with 3200 left
            // over, which is pixel 800, in row 5 counted from the bottom.
            EXPECT_EQ(differ, whole.size())
                << "first difference: channel " << differ / (160 * 120 * 4) << ", pixel "
                << differ % (160 * 120 * 4) / 4 << " (row " << differ % (160 * 120 * 4) / 4 / 160 << ")";
        }
        if (c.callerScissor) {
            GLint box[4] = {};
            gl.glGetIntegerv(GL_SCISSOR_BOX, box);
            EXPECT_TRUE(gl.glIsEnabled(GL_SCISSOR_TEST));
            EXPECT_EQ((std::array<GLint, 4>{box[0], box[1], box[2], box[3]}),
                      (std::array<GLint, 4>{30, 20, 90, 70}));
            // Switched off here so that the next case starts without a box.
            gl.glDisable(GL_SCISSOR_TEST);
        } else {
            // No pass may leave a scissor test on when the caller had none.
            EXPECT_FALSE(gl.glIsEnabled(GL_SCISSOR_TEST));
        }
    }
}

// The limits are real: the corners of the targets, far from every part,
// keep the leftovers (whole-target passes clear them).
TEST_F(LimitedPasses, LeaveWhatNoPassReadsUntouched) {
    layers->transform = ombrel::Transform({-45, -20, 0});
    masked->transform = ombrel::Transform({40, 25, 0});
    const ombrel::RenderTargetNames scene = ombrel::sceneTarget();
    const ombrel::RenderTargetNames layer = ombrel::compositeTarget();
    for (const bool limits : {true, false}) {
        SCOPED_TRACE(limits ? "limited" : "whole");
        ombrel::setDrawLimits(limits);
        leaveJunk(1, 5);
        // Drawn for its effect on the targets; the returned channels are not needed.
        frame();
        // Picks the expected value: the leftover when limits are on, the cleared value when every
        // pass covers the whole target.
        const auto kept = [&](std::uint8_t junk, std::uint8_t cleared) { return limits ? junk : cleared; };
        // (2, 2) and (157, 117) are opposite corners of the 160 by 120 target.
        EXPECT_EQ(stencilAt(scene.framebuffer, 2, 2), kept(5, 0));
        EXPECT_EQ(stencilAt(scene.framebuffer, 157, 117), kept(5, 0));
        // The expected leftover is leaveJunk's colour for shade 1.
        EXPECT_EQ(targetPixels(layer.framebuffer, GL_COLOR_ATTACHMENT0, 160, 120).at(157, 2),
                  limits ? rgba(1, 0, 0.5, 1) : rgba(0, 0, 0, 0));
    }
}

}  // namespace
