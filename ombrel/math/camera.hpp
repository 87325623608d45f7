// The puppet library's 2D camera: maps puppet space (pixels, y downward) onto
// the puppet scene's render target, the origin at the target's centre with
// the default fields. Every part and mask draw multiplies its model matrix by
// the scene camera's matrix. Depends on omath and the renderer (for the size
// of the scene target).
#pragma once

#include "omath/linalg.hpp"

namespace ombrel {

class Camera {
  public:
    // The target's size in camera units: the scene target's, or `target`'s.
    omath::vec2 realSize() const;
    omath::vec2 realSize(const omath::vec2& target) const;
    omath::vec2 centerOffset() const;
    omath::vec2 centerOffset(const omath::vec2& target) const;

    // The view-projection matrix over the scene target, or over `target`.
    // Non-finite fields are first repaired and stored back (position (0, 0),
    // rotation 0, scale (1, 1)); a target of zero or non-finite size in
    // camera units gives the identity.
    omath::mat4 matrix();
    omath::mat4 matrix(const omath::vec2& target);

    // Shift of the viewed space: the target's centre shows -position.
    omath::vec2 position{0, 0};
    // About z, in radians.
    float rotation = 0;
    // Zoom: 2 shows half as many units across the target.
    omath::vec2 scale{1, 1};
};

}  // namespace ombrel
