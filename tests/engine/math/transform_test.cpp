#include "engine/math/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using omath::vec4;

// A quarter turn about z.
omath::quat quarterTurn() {
    const float half = std::numbers::pi_v<float> / 4;
    return omath::quat(std::cos(half), 0, 0, std::sin(half));
}

void expectPoint(const vec4& actual, float x, float y, float z) {
    EXPECT_NEAR(actual.x(), x, 1e-5);
    EXPECT_NEAR(actual.y(), y, 1e-5);
    EXPECT_NEAR(actual.z(), z, 1e-5);
}

// Scale first, then rotation, then translation; a parent's matrix applies
// before the child's own.
TEST(Transform, ScalesThenRotatesThenMoves) {
    engine::Transform transform;
    transform.position = omath::vec3(1, 2, 3);
    transform.rotation = quarterTurn();
    transform.scale = omath::vec3(2, 2, 2);
    expectPoint(transform.matrix() * vec4(1, 0, 0, 1), 1, 4, 3);
    expectPoint(transform.matrixNoScale() * vec4(1, 0, 0, 1), 1, 3, 3);

    engine::Transform parent;
    parent.position = omath::vec3(10, 0, 0);
    parent.rotation = omath::quat(1, 0, 0, 0);
    parent.scale = omath::vec3(1, 1, 1);
    transform.setParent(&parent);
    // The parent moves the point to (11, 0, 0) first; the child then scales,
    // turns and moves it.
    expectPoint(transform.matrix() * vec4(1, 0, 0, 1), 1, 24, 3);
    expectPoint(transform.matrixNoScale() * vec4(1, 0, 0, 1), 1, 13, 3);
}

TEST(Transform2D, MovesByOriginAndPositionThenScalesThenRotates) {
    engine::Transform2D transform;
    transform.position = omath::vec2(1, 0);
    transform.origin = omath::vec2(0, 1);
    transform.scale = omath::vec2(2, 3);
    transform.rotation = std::numbers::pi_v<float> / 2;
    // (1, 1) + origin + position = (2, 2); scaled (4, 6); turned (-6, 4).
    expectPoint(transform.matrix() * vec4(1, 1, 0, 1), -6, 4, 0);

    engine::Transform2D parent;
    parent.position = omath::vec2(5, 0);
    parent.origin = omath::vec2(0, 0);
    parent.scale = omath::vec2(1, 1);
    parent.rotation = 0;
    transform.setParent(&parent);
    expectPoint(transform.matrix() * vec4(1, 1, 0, 1), -6, 14, 0);
}

}  // namespace
