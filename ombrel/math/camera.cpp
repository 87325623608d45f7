/*
 * Builds the matrix that places puppet space on a render target, from the camera's position,
 * rotation and zoom. The overloads without a target use the scene's size and forward to the ones
 * that take it.
 */
#include "ombrel/math/camera.hpp"

#include <cmath>

#include "ombrel/core/renderer.hpp"

namespace ombrel {

namespace {

omath::vec2 sceneExtent() {
    const omath::vec2i size = sceneSize();
    return omath::vec2(static_cast<float>(size.x()), static_cast<float>(size.y()));
}

// A zero-sized target gives 0 and a zero scale gives infinity or NaN; either would put a division
// by zero or a non-finite value into the projection. Negative extents pass.
bool usable(float extent) { return std::isfinite(extent) && extent != 0.0f; }

}  // namespace

omath::vec2 Camera::realSize() const { return realSize(sceneExtent()); }

omath::vec2 Camera::realSize(const omath::vec2& target) const { return target / scale; }

omath::vec2 Camera::centerOffset() const { return centerOffset(sceneExtent()); }

omath::vec2 Camera::centerOffset(const omath::vec2& target) const { return realSize(target) / 2.0f; }

omath::mat4 Camera::matrix() { return matrix(sceneExtent()); }

omath::mat4 Camera::matrix(const omath::vec2& target) {
    if (!omath::vecIsFinite(position)) position = omath::vec2(0, 0);
    if (!omath::vecIsFinite(scale)) scale = omath::vec2(1, 1);
    if (!std::isfinite(rotation)) rotation = 0;
    const omath::vec2 size = realSize(target);
    const float w = size.x();
    const float h = size.y();
    if (!usable(w) || !usable(h)) return omath::mat4Identity();
    // Read right to left: shift by position, rotate about the origin, move the origin to the
    // target's centre, then project. An 800 by 600 target at scale 2 spans 400 by 300 units, so
    // the origin moves to (200, 150). The z shift of -32767 puts z = 0 about halfway into the
    // 65535 depth range.
    return omath::mat4Orthographic(0, w, h, 0, 0, 65535) * omath::mat4Translation(w / 2, h / 2, 0) *
           omath::mat4RotationZ(rotation) * omath::mat4Translation(position.x(), position.y(), -32767);
}

}  // namespace ombrel
