/*
 * Computes whole-number bounding boxes for point sets and tests whether a point lies in a
 * triangle, using only comparisons and edge signs.
 */
#include "ombrel/math/triangle.hpp"

#include <cmath>
#include <limits>

namespace ombrel {

omath::vec4 vertexBounds(std::span<const omath::vec2> points) noexcept {
    constexpr float big = std::numeric_limits<float>::max();
    // Starts inside out, so the first ordinary point sets both the minimum and the maximum. Points
    // (1.2, 3.7) and (4.5, -0.5) end as (1, -1, 5, 4) after rounding outwards.
    omath::vec4 bounds(big, big, -big, -big);
    for (const omath::vec2& p : points) {
        if (p.x() < bounds.x()) bounds.x() = p.x();
        if (p.y() < bounds.y()) bounds.y() = p.y();
        if (p.x() > bounds.z()) bounds.z() = p.x();
        if (p.y() > bounds.w()) bounds.w() = p.y();
    }
    return omath::vec4(std::floor(bounds.x()), std::floor(bounds.y()), std::ceil(bounds.z()),
                       std::ceil(bounds.w()));
}

omath::vec4 triangleBounds(const omath::vec2& a, const omath::vec2& b, const omath::vec2& c) noexcept {
    const omath::vec2 corners[] = {a, b, c};
    return vertexBounds(corners);
}

bool pointInTriangle(const omath::vec2& p, const omath::vec2& a, const omath::vec2& b,
                     const omath::vec2& c) noexcept {
    // The cross product of the edge and the point's offset: its sign tells the side of the edge,
    // and 0 means on its line.
    const auto side = [&p](const omath::vec2& from, const omath::vec2& to) {
        return (p.x() - to.x()) * (from.y() - to.y()) - (from.x() - to.x()) * (p.y() - to.y());
    };
    const float d1 = side(a, b);
    const float d2 = side(b, c);
    const float d3 = side(c, a);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    // Outside only when the signs disagree. For corners (0, 0), (4, 0), (0, 4), the point (1, 1)
    // gives 4, 8, 4 and is inside, while (5, 5) gives 20, -24, 20 and is outside. Reversing the
    // winding flips all three signs and keeps the answer.
    return !(negative && positive);
}

}  // namespace ombrel
