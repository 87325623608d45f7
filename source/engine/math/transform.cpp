#include "engine/math/transform.hpp"

#include <cmath>

namespace engine {

using omath::mat4;

mat4 Transform::matrix() const {
    const mat4 local = omath::mat4Multiply(
        omath::mat4Multiply(omath::mat4Translation(position), omath::quatToMat4(rotation)),
        omath::mat4Scaling(scale.x(), scale.y(), scale.z()));
    return parent_ != nullptr ? omath::mat4Multiply(local, parent_->matrix()) : local;
}

mat4 Transform::matrixNoScale() const {
    const mat4 local = omath::mat4Multiply(omath::mat4Translation(position), omath::quatToMat4(rotation));
    return parent_ != nullptr ? omath::mat4Multiply(local, parent_->matrixNoScale()) : local;
}

mat4 Transform2D::matrix() const {
    mat4 local =
        omath::mat4Multiply(omath::mat4RotationZ(rotation), omath::mat4Scaling(scale.x(), scale.y(), 1));
    local = omath::mat4Multiply(local, omath::mat4Translation(position.x(), position.y(), 0));
    local = omath::mat4Multiply(local, omath::mat4Translation(origin.x(), origin.y(), 0));
    return parent_ != nullptr ? omath::mat4Multiply(local, parent_->matrix()) : local;
}

float dampen(float current, float target, float deltaTime, float speed) {
    // From 0 towards 10 with deltaTime 0.5 and speed 1 the factor is 0.01, giving 9.9; a deltaTime
    // of 0 gives factor 1 and leaves current unchanged.
    const long double factor = std::pow(0.0001L, static_cast<long double>(deltaTime) * speed);
    return static_cast<float>(target + static_cast<long double>(current - target) * factor);
}

}  // namespace engine
