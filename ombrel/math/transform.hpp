// The puppet library's placement record: translation, Euler rotation and 2D
// scale, with the matrix built from them on request. Depends on omath and the
// JSON layer (its JSON form).
#pragma once

#include "omath/linalg.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel {

struct Transform {
    // The matrix of the last update() (or of combine()); not kept in step with
    // the components by itself.
    omath::mat4 matrix = omath::mat4Identity();
    omath::vec3 translation{0, 0, 0};
    omath::vec3 rotation{0, 0, 0};
    omath::vec2 scale{1, 1};

    Transform() = default;
    explicit Transform(const omath::vec3& translation_, const omath::vec3& rotation_ = {0, 0, 0},
                       const omath::vec2& scale_ = {1, 1})
        : translation(translation_), rotation(rotation_), scale(scale_) {}

    // matrix = translation × rotation × scale (x, y, 1).
    void update();
    // This transform placed inside `parent`: the product of the two matrices as
    // they are, its translation column, summed rotations, multiplied scales.
    Transform combine(const Transform& parent) const;
};

// {"trans":[x,y,z],"rot":[x,y,z],"scale":[x,y]}
void writeTransform(const Transform& transform, json::Writer& writer);
// Each member when present, with the vector rules; the matrix is left alone.
void readTransform(json::Value value, Transform& transform);

}  // namespace ombrel
