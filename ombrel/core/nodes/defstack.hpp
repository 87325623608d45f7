// Deformations (per-vertex offsets of one mesh, a value type) and the
// deformation stack of a drawable, which sums the deformations pushed during a
// frame into the drawable's own deformation array. Depends on omath.
#pragma once

#include <vector>

#include "omath/linalg.hpp"

namespace ombrel {

class Drawable;

struct Deformation {
    // One offset per mesh vertex, in the mesh's order and local units.
    std::vector<omath::vec2> offsets;
};

// Each result is as long as the left operand.
Deformation operator+(const Deformation& d, const Deformation& e);
Deformation operator-(const Deformation& d, const Deformation& e);
Deformation operator*(const Deformation& d, float s);
Deformation operator*(const Deformation& d, double s);
Deformation operator*(const Deformation& d, int s);
// Component-wise.
Deformation operator*(const Deformation& d, const omath::vec2& v);

struct DeformStack {
    Drawable* owner = nullptr;

    // Every offset of the owner's deformation becomes (0, 0).
    void reset();
    // Adds d to the owner's deformation; raises "Mismatched lengths" (and adds
    // nothing) when d is not as long; then the owner's onDeformPushed.
    void push(const Deformation& d);
    // The owner's updateDeformation.
    void flush();
};

}  // namespace ombrel
