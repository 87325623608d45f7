/*
 * Checks the bounding boxes, given as (min x, min y, max x, max y), and the point-in-triangle
 * test, borders included.
 */
#include "ombrel/math/triangle.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using omath::vec2;
using omath::vec4;

constexpr float big = std::numeric_limits<float>::max();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(Triangle, BoundsAreWidenedToIntegersAndIgnoreNaN) {
    const std::vector<vec2> points = {{0.5f, -2.25f}, {nan, 40}, {9.1f, nan}, {-3.5f, 7.75f}};
    // Only the NaN coordinate is passed over: (NaN, 40) still reaches y = 40.
    EXPECT_EQ(ombrel::vertexBounds(points), vec4(-4, -3, 10, 40));
    // With nothing to measure, the box is inside out, minimum above maximum, so callers can tell
    // it from a real one.
    EXPECT_EQ(ombrel::vertexBounds({}), vec4(big, big, -big, -big));
    const std::vector<vec2> unset = {{nan, nan}};
    EXPECT_EQ(ombrel::vertexBounds(unset), vec4(big, big, -big, -big));
    EXPECT_EQ(ombrel::triangleBounds({0, 0}, {10, 0}, {0, 10}), vec4(0, 0, 10, 10));
    // Three equal corners give a box without area, not the inside-out one.
    EXPECT_EQ(ombrel::triangleBounds({2, 3}, {2, 3}, {2, 3}), vec4(2, 3, 2, 3));
}

TEST(Triangle, CornersAndEdgesAreInsideForEitherWinding) {
    const vec2 a(0, 0);
    const vec2 b(10, 0);
    const vec2 c(0, 10);
    struct Case {
        vec2 point;
        bool inside;
    };
    // The slanted edge is x + y = 10, so (5, 5) is on it and (5.01, 5) just beyond. (11, 0) lies
    // on the line through a and b but past b, and (9, 9) is within the bounding box only.
    const Case cases[] = {
        {a, true},        {b, true},       {c, true},           {{5, 0}, true},       {{5, 5}, true},
        {{0, 7}, true},   {{3, 3}, true},  {{5.01f, 5}, false}, {{-0.01f, 3}, false}, {{3, -0.01f}, false},
        {{11, 0}, false}, {{9, 9}, false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(ombrel::pointInTriangle(test.point, a, b, c), test.inside) << test.point;
        EXPECT_EQ(ombrel::pointInTriangle(test.point, a, c, b), test.inside) << test.point << " reversed";
    }
}

}  // namespace
