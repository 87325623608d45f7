// Cameras: the orthographic 2D camera everything 2D is drawn with, in pixel
// units of the current render target with (0, 0) at the top-left, and a
// perspective camera.
#pragma once

#include "engine/math/transform.hpp"
#include "omath/linalg.hpp"

namespace engine {

class Camera2D {
  public:
    // Orthographic over the render target, y down, translated by position and
    // by -10 in depth; computed afresh from the current target on every call.
    omath::mat4 matrix() const;

    omath::vec2 position{0, 0};
};

class Camera {
  public:
    // Perspective over the target's aspect, times the transform's matrix;
    // an unset transform counts as the identity.
    omath::mat4 matrix() const;

    float fov = 90;
    const Transform* transform = nullptr;
};

}  // namespace engine
