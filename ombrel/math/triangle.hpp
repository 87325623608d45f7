// Triangle helpers of the mesh groups: integer bounds of point sets and the
// point-in-triangle test. Depends on omath.
#pragma once

#include <span>

#include "omath/linalg.hpp"

namespace ombrel {

// (floor of min x, floor of min y, ceil of max x, ceil of max y). A NaN
// coordinate never replaces a bound, so an empty list (or one of NaNs only)
// gives (M, M, -M, -M) with M the largest finite float.
omath::vec4 vertexBounds(std::span<const omath::vec2> points) noexcept;
omath::vec4 triangleBounds(const omath::vec2& a, const omath::vec2& b, const omath::vec2& c) noexcept;

// Points on an edge or a corner count as inside, for either winding.
bool pointInTriangle(const omath::vec2& p, const omath::vec2& a, const omath::vec2& b,
                     const omath::vec2& c) noexcept;

}  // namespace ombrel
