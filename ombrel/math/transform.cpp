/*
 * Builds a transform's matrix from its translation, rotation and scale, chains it with a parent's,
 * and moves the three fields to and from JSON. The matrix is not stored, so update must follow a
 * read.
 */
#include "ombrel/math/transform.hpp"

namespace ombrel {

void Transform::update() {
    const omath::mat4 t = omath::mat4Translation(translation);
    const omath::mat4 r = omath::quatToMat4(omath::quatFromEuler(rotation.x(), rotation.y(), rotation.z()));
    const omath::mat4 s = omath::mat4Scaling(scale.x(), scale.y(), 1);
    // Scale acts first, translation last: x = 1 with scale 2, no rotation and translation 10 lands
    // at 12.
    matrix = (t * r) * s;
}

Transform Transform::combine(const Transform& parent) const {
    Transform result;
    // Uses both matrices as they stand, so each must be up to date beforehand.
    result.matrix = parent.matrix * matrix;
    result.translation = omath::vec3(result.matrix(0, 3), result.matrix(1, 3), result.matrix(2, 3));
    result.rotation = rotation + parent.rotation;
    result.scale = scale * parent.scale;
    return result;
}

void writeTransform(const Transform& transform, json::Writer& writer) {
    writer.beginObject();
    writer.key("trans").vec(transform.translation);
    writer.key("rot").vec(transform.rotation);
    writer.key("scale").vec(transform.scale);
    writer.endObject();
}

void readTransform(json::Value value, Transform& transform) {
    json::readVec(value, "trans", transform.translation);
    json::readVec(value, "rot", transform.rotation);
    json::readVec(value, "scale", transform.scale);
}

}  // namespace ombrel
