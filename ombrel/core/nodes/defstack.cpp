/*
 * Does arithmetic on per-vertex offset lists and sums them into a drawable's deformation array.
 * The stack stores no deformations: push adds straight into the owner's array, so a frame's sum
 * needs reset first, then the pushes, then flush to have the owner act on the total. The owner
 * pointer must be set before any of these calls.
 */
#include "ombrel/core/nodes/defstack.hpp"

#include <algorithm>
#include <cstring>

#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/error.hpp"

namespace ombrel {

namespace {

// Only the common length is combined; with three offsets in d and two in e, the third stays as d
// has it.
template <class Op>
Deformation combine(const Deformation& d, const Deformation& e, Op op) {
    Deformation result = d;
    const std::size_t n = std::min(d.offsets.size(), e.offsets.size());
    for (std::size_t i = 0; i < n; ++i) result.offsets[i] = op(d.offsets[i], e.offsets[i]);
    return result;
}

}  // namespace

Deformation operator+(const Deformation& d, const Deformation& e) {
    return combine(d, e, [](const omath::vec2& a, const omath::vec2& b) { return a + b; });
}

Deformation operator-(const Deformation& d, const Deformation& e) {
    return combine(d, e, [](const omath::vec2& a, const omath::vec2& b) { return a - b; });
}

Deformation operator*(const Deformation& d, float s) {
    Deformation result = d;
    for (omath::vec2& offset : result.offsets) offset = offset * s;
    return result;
}

Deformation operator*(const Deformation& d, double s) { return d * static_cast<float>(s); }

Deformation operator*(const Deformation& d, int s) { return d * static_cast<float>(s); }

Deformation operator*(const Deformation& d, const omath::vec2& v) {
    Deformation result = d;
    for (omath::vec2& offset : result.offsets) offset = offset * v;
    return result;
}

void DeformStack::reset() {
    // (0, 0) is all zero bits: the library's fill beats an offset-by-offset loop.
    std::vector<omath::vec2>& offsets = owner->deformation;
    // An empty vector may give a null data pointer, which memset must not receive even for zero
    // bytes.
    if (!offsets.empty())
        std::memset(static_cast<void*>(offsets.data()), 0, offsets.size() * sizeof(omath::vec2));
}

void DeformStack::push(const Deformation& d) {
    std::vector<omath::vec2>& target = owner->deformation;
    if (d.offsets.size() != target.size()) throw Error("Mismatched lengths");
    for (std::size_t i = 0; i < target.size(); ++i) {
        target[i].x() += d.offsets[i].x();
        target[i].y() += d.offsets[i].y();
    }
    // Called after the addition, so the owner's array already includes d.
    owner->onDeformPushed(d);
}

void DeformStack::flush() { owner->updateDeformation(); }

}  // namespace ombrel
