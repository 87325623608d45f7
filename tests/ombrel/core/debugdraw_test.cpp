#include "ombrel/core/debugdraw.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/fmt/package.hpp"
#include "platform/file.hpp"
#include "support/needs.hpp"
#include "support/puppet_mesh_node.hpp"
#include "support/puppet_render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using omath::vec2;
using omath::vec3;
using testing_support::colorNear;
using testing_support::Pixels;
using testing_support::Rgba;
using testing_support::rgba;

const Rgba clear = rgba(0, 0, 0, 0);

// Scene pixels with the default camera: puppet (x, y) is the corner of
// pixels (32 + x, 32 + y) and the three around it.
class DebugDisplay : public testing_support::PuppetRenderTest {
  protected:
    void SetUp() override {
        PuppetRenderTest::SetUp();
        ombrel::setViewportSize(64, 64);
    }
};

TEST_F(DebugDisplay, LinesAndPointsLandWhereTheMatrixPutsThemOnTheAlbedoOnly) {
    ombrel::beginScene();
    const vec3 points[] = {{-20, 0, 0}, {20, 0, 0}, {0, 16, 0}, {20, 16, 0}};
    const std::uint16_t lines[] = {0, 1, 2, 3};
    const omath::mat4 camera = ombrel::sceneCamera().matrix();
    ombrel::drawDebugLines(points, lines, camera, omath::vec4(1, 0, 0, 1), 3);
    const vec3 dot[] = {{-16, 16, 0}};
    ombrel::drawDebugPoints(dot, camera, omath::vec4(0, 1, 0, 1), 8);
    ombrel::endScene();

    const Pixels albedo = testing_support::sceneAlbedo();
    // 3 pixels wide about y = 0: the two rows beside it whole, the next half.
    EXPECT_EQ(albedo.at(32 - 15, 31), rgba(1, 0, 0));
    EXPECT_EQ(albedo.at(32 + 15, 32), rgba(1, 0, 0));
    EXPECT_TRUE(colorNear(albedo.at(32, 30), rgba(0.5, 0, 0, 0.5)));
    EXPECT_EQ(albedo.at(32, 29), clear);
    EXPECT_EQ(albedo.at(32 + 24, 32), clear);
    EXPECT_EQ(albedo.at(32 + 10, 32 + 16), rgba(1, 0, 0));
    EXPECT_EQ(albedo.at(32 - 2, 32 + 16), clear);
    // The disc: whole inside, nothing a pixel past its rim.
    EXPECT_EQ(albedo.at(32 - 16, 32 + 16), rgba(0, 1, 0));
    EXPECT_EQ(albedo.at(32 - 18, 32 + 17), rgba(0, 1, 0));
    EXPECT_EQ(albedo.at(32 - 16, 32 + 21), clear);
    EXPECT_EQ(albedo.at(32 - 22, 32 + 16), clear);

    const omath::vec2i size = ombrel::sceneSize();
    const Pixels emissive = testing_support::targetPixels(ombrel::sceneTarget().framebuffer,
                                                          GL_COLOR_ATTACHMENT1, size.x(), size.y());
    EXPECT_EQ(emissive.at(32 + 15, 32), rgba(0, 0, 0, 1));
}

TEST_F(DebugDisplay, HalfTransparentLinesBlendSourceAlphaOverAndAddTheirAlpha) {
    ombrel::beginScene();
    const vec3 points[] = {{-20, 0, 0}, {20, 0, 0}};
    const std::uint16_t line[] = {0, 1};
    ombrel::drawDebugLines(points, line, ombrel::sceneCamera().matrix(), omath::vec4(0, 0, 1, 0.5f), 4);
    ombrel::endScene();
    EXPECT_TRUE(colorNear(testing_support::sceneAlbedo().at(32, 31), rgba(0, 0, 0.5, 0.5)));
}

// The node's debug views are drawn where its parts would be: through the
// puppet's transform as well.
TEST_F(DebugDisplay, NodeAxesAndBoundsFollowThePuppet) {
    testing_support::registerMeshNode();
    ombrel::Puppet puppet;
    puppet.transform.translation = omath::vec3(-10, 5, 0);
    puppet.transform.update();
    ombrel::Node& holder = ombrel::Node::create<ombrel::Node>(puppet.root());
    holder.localTransform.translation = omath::vec3(4, 0, 0);
    ombrel::MeshData mesh;
    mesh.vertices = {vec2(-10, -10), vec2(10, -10), vec2(-10, 10)};
    mesh.indices = {0, 1, 2};
    auto& drawable = ombrel::Drawable::createWithMesh<testing_support::MeshNode>(holder, 0, mesh);
    drawable.localTransform.translation = omath::vec3(2, 0, 0);

    ombrel::beginScene();
    holder.drawOrientation();
    ombrel::endScene();
    Pixels albedo = testing_support::sceneAlbedo();
    // The origin is at (-6, 5): x to the right in red, y upwards in green, 4 wide.
    const Rgba red = rgba(0.7, 0, 0, 0.7);
    const Rgba green = rgba(0, 0.7, 0, 0.7);
    EXPECT_TRUE(colorNear(albedo.at(32 + 10, 32 + 5), red));
    EXPECT_TRUE(colorNear(albedo.at(32 + 10, 32 + 3), red));
    EXPECT_TRUE(colorNear(albedo.at(32 + 24, 32 + 6), red));
    EXPECT_EQ(albedo.at(32 + 10, 32 + 8), clear);
    EXPECT_TRUE(colorNear(albedo.at(32 - 7, 32 - 20), green));
    EXPECT_TRUE(colorNear(albedo.at(32 - 5, 32 - 8), green));
    EXPECT_EQ(albedo.at(32 - 10, 32 - 20), clear);
    EXPECT_EQ(albedo.at(32 - 6, 32 + 10), clear);

    // The bounds of the holder take in its drawable's, which are generated
    // only while switched on: (-4, -10) to (16, 10), moved by the puppet.
    ombrel::setGenerateBounds(true);
    drawable.updateDeformation();
    ombrel::beginScene();
    holder.drawBounds();
    ombrel::endScene();
    ombrel::setGenerateBounds(false);
    albedo = testing_support::sceneAlbedo();
    const Rgba grey = rgba(0.5, 0.5, 0.5, 1);
    EXPECT_TRUE(colorNear(albedo.at(32 - 15, 32), grey));
    EXPECT_TRUE(colorNear(albedo.at(32 + 6, 32 + 5), grey));
    EXPECT_TRUE(colorNear(albedo.at(32, 32 - 5), grey));
    EXPECT_TRUE(colorNear(albedo.at(32, 32 + 15), grey));
    EXPECT_EQ(albedo.at(32 - 4, 32 + 5), clear);
    EXPECT_EQ(albedo.at(32 - 18, 32), clear);

    // Without generated bounds a drawable draws no box of its own.
    drawable.bounds = omath::vec4();
    ombrel::beginScene();
    drawable.drawBounds();
    ombrel::endScene();
    EXPECT_EQ(testing_support::sceneAlbedo().at(32 - 15, 32), clear);
}

TEST_F(DebugDisplay, MeshLinesAndPointsShowTheDeformedMesh) {
    testing_support::registerMeshNode();
    ombrel::Puppet puppet;
    ombrel::MeshData mesh;
    // Half-pixel coordinates: 1-pixel lines lie on pixel centres.
    mesh.vertices = {vec2(-19.5f, -19.5f), vec2(20.5f, -19.5f), vec2(-19.5f, 20.5f)};
    mesh.indices = {0, 1, 2};
    mesh.origin = vec2(-2, 0);
    auto& drawable = ombrel::Drawable::createWithMesh<testing_support::MeshNode>(puppet.root(), 0, mesh);
    drawable.deformation = {vec2(0, 0), vec2(0, 10), vec2(0, 0)};
    drawable.updateDeformation();

    ombrel::beginScene();
    drawable.drawMeshLines();
    ombrel::endScene();
    Pixels albedo = testing_support::sceneAlbedo();
    // Moved 2 right by the origin: the left edge on column 14, the bottom
    // edge falling from (-17.5, -19.5) to (22.5, -9.5).
    const Rgba grey = rgba(0.5, 0.5, 0.5, 1);
    EXPECT_TRUE(colorNear(albedo.at(14, 32 + 10), grey, 40));
    EXPECT_EQ(albedo.at(12, 32 + 10), clear);
    EXPECT_EQ(albedo.at(16, 32 + 10), clear);
    EXPECT_GT(albedo.at(32 + 2, 32 - 15).a, 0);
    EXPECT_EQ(albedo.at(32 + 2, 32 - 19), clear);
    EXPECT_EQ(albedo.at(30, 30), clear);

    ombrel::beginScene();
    drawable.drawMeshPoints();
    ombrel::endScene();
    albedo = testing_support::sceneAlbedo();
    // White inside black at the deformed corner (22.5, -9.5).
    EXPECT_EQ(albedo.at(32 + 22, 32 - 10), rgba(1, 1, 1));
    EXPECT_EQ(albedo.at(32 + 22 + 3, 32 - 10), rgba(0, 0, 0));
    EXPECT_EQ(albedo.at(32 + 22 + 6, 32 - 10), clear);
    EXPECT_EQ(albedo.at(14, 13), rgba(1, 1, 1));
}

// The renderer gives the physics drivers their rod: a magenta line from the
// anchor to the bob, drawn through the debug programs.
TEST_F(DebugDisplay, PhysicsDriversDrawTheirRodsOnceTheRendererRuns) {
    const platform::Bytes bytes =
        platform::readFile(std::string(OMBREL_FIXTURE_DIR) + "/physics_puppet.puppet");
    const auto puppet = ombrel::readPuppetFile(bytes);
    ASSERT_FALSE(puppet->drivers.empty());
    puppet->update();
    ombrel::beginScene();
    for (ombrel::Driver* driver : puppet->drivers) EXPECT_NO_THROW(driver->drawDebug());
    ombrel::endScene();
    const Pixels albedo = testing_support::sceneAlbedo();
    bool magenta = false;
    for (int y = 0; y < 64 && !magenta; ++y) {
        for (int x = 0; x < 64 && !magenta; ++x) magenta = albedo.at(x, y) == rgba(1, 0, 1);
    }
    EXPECT_TRUE(magenta) << "no rod was drawn";
}

}  // namespace
