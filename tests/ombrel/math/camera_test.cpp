/*
 * Checks the camera's matrix, which takes puppet space (origin in the centre, y down) to clip
 * space (y up), and the sizes derived from the target. The tests change the camera's fields and
 * map points through mapped(). Asking for the matrix also writes to the camera, since that is when
 * non-finite fields are repaired.
 */
#include "ombrel/math/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using omath::vec2;

const vec2 target(1920, 1080);

// Where a puppet-space point lands in clip space.
omath::vec4 mapped(ombrel::Camera& camera, float x, float y) {
    return camera.matrix(target) * omath::vec4(x, y, 0, 1);
}

// The tolerance is needed for the quarter turn, where the cosine of a float half pi is not exactly
// zero.
void expectAt(const omath::vec4& point, float x, float y) {
    EXPECT_NEAR(point.x(), x, 1e-5);
    EXPECT_NEAR(point.y(), y, 1e-5);
    // The puppet's plane lies inside the depth range.
    EXPECT_LT(std::abs(point.z()), 1.0f);
}

TEST(PuppetCamera, MapsPuppetSpaceOntoTheTargetCentredAndYDown) {
    ombrel::Camera camera;
    expectAt(mapped(camera, 0, 0), 0, 0);
    expectAt(mapped(camera, 960, 540), 1, -1);
    expectAt(mapped(camera, -960, -540), -1, 1);
    EXPECT_EQ(camera.realSize(target), vec2(1920, 1080));
    EXPECT_EQ(camera.centerOffset(target), vec2(960, 540));

    // The position is added to the point: (-100, 50) + (100, -50) lands on the centre.
    camera.position = vec2(100, -50);
    expectAt(mapped(camera, -100, 50), 0, 0);

    camera.position = vec2(0, 0);
    camera.scale = vec2(2, 2);
    // Scaling by 2 halves the visible area, 1920 / 2 by 1080 / 2, so its corner is now at (480,
    // 270).
    EXPECT_EQ(camera.realSize(target), vec2(960, 540));
    expectAt(mapped(camera, 480, 270), 1, -1);

    camera.scale = vec2(1, 1);
    camera.rotation = std::numbers::pi_v<float> / 2;
    // The quarter turn takes (540, 0) to (0, 540), the bottom edge of the target.
    expectAt(mapped(camera, 540, 0), 0, -1);
}

TEST(PuppetCamera, RepairsNonFiniteFieldsAndRefusesAnEmptyTarget) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ombrel::Camera camera;
    camera.position = vec2(nan, 3);
    camera.scale = vec2(1, inf);
    camera.rotation = nan;
    // This call has to come before the checks below, because it does the repair. One bad component
    // resets the whole vector: the finite 3 in the position is lost too.
    expectAt(mapped(camera, 960, 540), 1, -1);
    EXPECT_EQ(camera.position, vec2(0, 0));
    EXPECT_EQ(camera.scale, vec2(1, 1));
    EXPECT_EQ(camera.rotation, 0.0f);

    // A zero scale is finite and stays, but leaves no target to map onto.
    camera.scale = vec2(0, 1);
    const omath::mat4 identity = omath::mat4Identity();
    const omath::mat4 matrix = camera.matrix(target);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(matrix.elements[i], identity.elements[i]) << i;
    EXPECT_EQ(camera.scale, vec2(0, 1));

    // Neither does a target without pixels, such as the scene's before the
    // renderer sizes it.
    camera.scale = vec2(1, 1);
    const omath::mat4 empty = camera.matrix(vec2(0, 1080));
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(empty.elements[i], identity.elements[i]) << i;
    const omath::mat4 unsized = camera.matrix();
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(unsized.elements[i], identity.elements[i]) << i;
}

}  // namespace
