// Sampling a keypoint grid at a parameter position (the index of the axis
// points at or before it and the offsets towards the next) in an
// interpolation mode: nearest, stepped, linear (bezier and the count sample
// linearly) or cubic (Catmull-Rom). No sample reads outside the grid: an axis
// with a single point is constant along it in every mode, and an empty grid
// or row reads a new entry. Depends on the keypoint grid and the parameter's
// interpolation modes.
#pragma once

#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/param/keypoint_grid.hpp"

namespace ombrel::keypoints {

// The sample of `values` into `out`, reusing its storage. `twoAxes`: the
// parameter has two axes (else axis 1 is not sampled).
template <class T>
void sampleInto(const Grid<T>& values, bool twoAxes, InterpolateMode mode, omath::vec2u index,
                omath::vec2 offset, T& out);
// Adds the sample straight to `out` (the target's deformation) when every
// keypoint it reads is as long; false, with `out` untouched, otherwise.
bool addSampleTo(const Grid<Deformation>& values, bool twoAxes, InterpolateMode mode, omath::vec2u index,
                 omath::vec2 offset, std::vector<omath::vec2>& out);

extern template void sampleInto(const Grid<float>&, bool, InterpolateMode, omath::vec2u, omath::vec2, float&);
extern template void sampleInto(const Grid<Deformation>&, bool, InterpolateMode, omath::vec2u, omath::vec2,
                                Deformation&);

}  // namespace ombrel::keypoints
