// 3D and 2D transforms, optionally relative to a parent, and frame-rate
// independent easing.
#pragma once

#include "omath/linalg.hpp"

namespace engine {

class Transform {
  public:
    void setParent(const Transform* parent) { parent_ = parent; }
    // T(position) × R(rotation) × S(scale), then × the parent's matrix.
    omath::mat4 matrix() const;
    // As matrix() without the scalings.
    omath::mat4 matrixNoScale() const;

    omath::vec3 position;
    omath::vec3 scale;
    omath::quat rotation;

  private:
    const Transform* parent_ = nullptr;
};

class Transform2D {
  public:
    void setParent(const Transform2D* parent) { parent_ = parent; }
    // Rz(rotation) × S(scale) × T(position) × T(origin), then × the parent's matrix.
    omath::mat4 matrix() const;

    omath::vec2 position;
    omath::vec2 origin;
    omath::vec2 scale;
    float rotation = 0;

  private:
    const Transform2D* parent_ = nullptr;
};

// target + (current - target) × 0.0001^(deltaTime × speed): after one second
// at speed 1 a ten-thousandth of the gap is left, however the second is split.
float dampen(float current, float target, float deltaTime, float speed);

}  // namespace engine
