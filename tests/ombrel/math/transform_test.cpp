/*
 * Checks how ombrel::Transform turns its translation, rotation and scale into a matrix, combines
 * with a parent and passes through JSON. The matrix is a cached result: it stays the identity
 * until update() runs, and setting or reading the fields does not refresh it.
 */
#include "ombrel/math/transform.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using ombrel::Transform;

omath::vec4 apply(const Transform& t, float x, float y) { return t.matrix * omath::vec4(x, y, 0, 1); }

TEST(Transform, UpdateBuildsTranslationRotationScale) {
    Transform t(omath::vec3(10, 20, 0), omath::vec3(0, 0, std::numbers::pi_v<float> / 2), omath::vec2(2, 1));
    EXPECT_EQ(t.matrix(0, 3), 0.0f);  // identity until update
    t.update();
    // Scale, then rotation, then translation: (1, 0) becomes (2, 0), a quarter turn makes it (0,
    // 2), and the offset gives (10, 22).
    const omath::vec4 p = apply(t, 1, 0);
    EXPECT_NEAR(p.x(), 10, 1e-5);
    EXPECT_NEAR(p.y(), 22, 1e-5);
    Transform mirror(omath::vec3(0, 0, 0), omath::vec3(0, 0, 0), omath::vec2(-1, 1));
    mirror.update();
    EXPECT_EQ(mirror.matrix(0, 0), -1.0f);
}

TEST(Transform, CombineMultipliesMatricesAsTheyAre) {
    Transform child(omath::vec3(5, 0, 0));
    Transform parent(omath::vec3(1, 2, 3), omath::vec3(0, 0, 0.5f), omath::vec2(2, 3));
    parent.rotation = omath::vec3(0, 0, 0);
    parent.update();
    child.update();
    const Transform both = child.combine(parent);
    // The parent's matrix is applied to the child's translation: 5 x 2 + 1 = 11.
    EXPECT_EQ(both.translation, omath::vec3(11, 2, 3));
    // Without an update its matrix is still the identity, so its translation of 7 is lost.
    // Rotation and scale come from the fields: 0 + 1, and (0.5 x 2, 2 x 3).
    Transform stale(omath::vec3(7, 7, 7), omath::vec3(0, 0, 1), omath::vec2(0.5f, 2));
    const Transform onlyParent = stale.combine(parent);
    EXPECT_EQ(onlyParent.translation, omath::vec3(1, 2, 3));
    EXPECT_EQ(onlyParent.rotation, omath::vec3(0, 0, 1));
    EXPECT_EQ(onlyParent.scale, omath::vec2(1, 6));
}

TEST(Transform, JsonFormKeepsTheMatrixForTheNextUpdate) {
    Transform t(omath::vec3(1, 2, 3), omath::vec3(0, 0, 0),
                omath::vec2(1, std::numeric_limits<float>::infinity()));
    ombrel::json::Writer writer;
    ombrel::writeTransform(t, writer);
    EXPECT_EQ(writer.text(), R"({"trans":[1,2,3],"rot":[0,0,0],"scale":[1,"inf"]})");
    const auto doc = ombrel::json::Document::parse(R"({"trans":[4],"scale":[2,2]})");
    Transform read;
    ombrel::readTransform(doc.root(), read);
    EXPECT_EQ(read.translation, omath::vec3(4, 0, 0));
    EXPECT_EQ(read.scale, omath::vec2(2, 2));
    // The scale read is 2, but the matrix keeps its 1 until an update.
    EXPECT_EQ(read.matrix(0, 0), 1.0f);
}

}  // namespace
