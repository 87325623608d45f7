// Filling the unset keypoints of a grid from the set ones: interpolation
// between valid keypoints along lines, then cells with three valid corners,
// then extrapolation from the ends of lines, one kind per iteration, until
// every keypoint is valid. Depends on the keypoint grid.
#pragma once

#include <vector>

#include "ombrel/core/param/keypoint_grid.hpp"

namespace ombrel::keypoints {

// Fills `values` (as many rows as `p0` has axis points, each as long as `p1`)
// where `isSet` is false. False, with nothing changed, when no keypoint is
// set; raises "Interpolation failed to complete" when one stays unfilled.
template <class T>
bool fillUnset(Grid<T>& values, const KeypointFlags& isSet, const std::vector<float>& p0,
               const std::vector<float>& p1);

extern template bool fillUnset(Grid<float>&, const KeypointFlags&, const std::vector<float>&,
                               const std::vector<float>&);
extern template bool fillUnset(Grid<Deformation>&, const KeypointFlags&, const std::vector<float>&,
                               const std::vector<float>&);

}  // namespace ombrel::keypoints
