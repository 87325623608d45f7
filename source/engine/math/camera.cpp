#include "engine/math/camera.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/window.hpp"

namespace engine {

omath::mat4 Camera2D::matrix() const {
    const Viewport& pixels = viewport();
    const auto far = static_cast<float>(std::max(pixels.width, pixels.height));
    const omath::mat4 projection = omath::mat4Orthographic(0, static_cast<float>(targetWidth()),
                                                           static_cast<float>(targetHeight()), 0, 0, far);
    return omath::mat4Multiply(projection, omath::mat4Translation(position.x(), position.y(), -10));
}

omath::mat4 Camera::matrix() const {
    const auto t = static_cast<float>(0.1 * std::tan(fov * std::numbers::pi / 360));
    const float aspect = static_cast<float>(targetWidth()) / static_cast<float>(targetHeight());
    const omath::mat4 projection = omath::mat4Perspective(-t * aspect, t * aspect, -t, t, 0.1f, 50);
    return transform != nullptr ? omath::mat4Multiply(projection, transform->matrix()) : projection;
}

}  // namespace engine
