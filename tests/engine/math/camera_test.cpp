#include "engine/math/camera.hpp"

#include <gtest/gtest.h>

#include "engine/core/window.hpp"
#include "engine/math/transform.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

using omath::vec4;

// Clip-space position of a point at depth 0.
vec4 mapped(const engine::Camera2D& camera, float x, float y) { return camera.matrix() * vec4(x, y, 0, 1); }

// The depth a 2D point gets: -10 in camera space, over a far plane.
float depthFor(float far) { return 20.0f / far - 1.0f; }

class CameraTest : public testing::Test {
  protected:
    void SetUp() override { testing_support::openMainWindow(64, 64); }
    void TearDown() override { engine::destroyMainWindow(); }
};

TEST_F(CameraTest, Camera2DCoversTheTargetWithYDown) {
    struct Case {
        const char* what;
        engine::Viewport viewport;
        int targetWidth, targetHeight;
        float far;
    };
    const Case cases[] = {
        {"game framebuffer bound", {0, 0, 1920, 1080}, 960, 540, 1920},
        {"window bound", {0, 0, 1280, 720}, 1280, 720, 1280},
        {"portrait viewport", {0, 0, 600, 800}, 300, 400, 800},
    };
    const engine::Camera2D camera;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::setRenderTarget(c.viewport, c.targetWidth, c.targetHeight);
        const auto w = static_cast<float>(c.targetWidth);
        const auto h = static_cast<float>(c.targetHeight);
        const vec4 topLeft = mapped(camera, 0, 0);
        const vec4 bottomRight = mapped(camera, w, h);
        const vec4 centre = mapped(camera, w / 2, h / 2);
        EXPECT_FLOAT_EQ(topLeft.x(), -1);
        EXPECT_FLOAT_EQ(topLeft.y(), 1);
        EXPECT_FLOAT_EQ(bottomRight.x(), 1);
        EXPECT_FLOAT_EQ(bottomRight.y(), -1);
        EXPECT_NEAR(centre.x(), 0, 1e-6);
        EXPECT_NEAR(centre.y(), 0, 1e-6);
        EXPECT_FLOAT_EQ(topLeft.z(), depthFor(c.far)) << "far plane " << c.far;
        EXPECT_FLOAT_EQ(topLeft.w(), 1);
    }
}

TEST_F(CameraTest, Camera2DPositionOffsetsEveryPoint) {
    engine::setRenderTarget({0, 0, 200, 100}, 200, 100);
    engine::Camera2D camera;
    camera.position = omath::vec2(10, 0);
    // Drawn at x 0, the point lands at x 10 of the 200 wide target.
    EXPECT_FLOAT_EQ(mapped(camera, 0, 0).x(), 10.0f / 100 - 1);
    camera.position = omath::vec2(0, -50);
    EXPECT_NEAR(mapped(camera, 0, 50).y(), 1, 1e-6);
}

TEST_F(CameraTest, PerspectiveCameraLooksDownMinusZ) {
    engine::setRenderTarget({0, 0, 200, 100}, 200, 100);
    engine::Transform placement;
    placement.position = omath::vec3(0, 0, -1);
    placement.rotation = omath::quat(1, 0, 0, 0);
    placement.scale = omath::vec3(1, 1, 1);
    engine::Camera camera;
    camera.transform = &placement;
    // A point on the axis lands in the centre, in front of the near plane.
    const vec4 onAxis = camera.matrix() * vec4(0, 0, 0, 1);
    EXPECT_NEAR(onAxis.x(), 0, 1e-6);
    EXPECT_NEAR(onAxis.y(), 0, 1e-6);
    EXPECT_GT(onAxis.w(), 0);
    // With a 90 degree field of view, height 1 at distance 1 reaches the top
    // edge; the 2:1 aspect halves the horizontal reach.
    const vec4 up = camera.matrix() * vec4(1, 1, 0, 1);
    EXPECT_NEAR(up.y() / up.w(), 1, 1e-5);
    EXPECT_NEAR(up.x() / up.w(), 0.5, 1e-5);
}

TEST(Dampen, LeavesATenThousandthOfTheGapPerSecondAtSpeedOne) {
    struct Case {
        float current, target, deltaTime, speed, expected;
    };
    const Case cases[] = {
        {10, 0, 0, 1, 10},     {10, 0, 0, 50, 10},  {10, 0, 0.5f, 2, 0.001f},
        {10, 0, 1, 1, 0.001f}, {3, 3, 0.25f, 4, 3}, {-2, 8, 0.5f, 1, 7.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.current << " to " << c.target << ", dt " << c.deltaTime << ", speed " << c.speed);
        EXPECT_NEAR(engine::dampen(c.current, c.target, c.deltaTime, c.speed), c.expected, 1e-5);
    }
    // However the second is divided into frames, the same gap remains.
    float stepped = 10;
    for (int frame = 0; frame < 60; ++frame) stepped = engine::dampen(stepped, 0, 1.0f / 60, 1);
    EXPECT_NEAR(stepped, 0.001f, 1e-6);
}

}  // namespace
