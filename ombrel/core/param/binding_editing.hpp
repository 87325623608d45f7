// Reshaping a binding's keypoint grids as the parameter's axis points are
// edited: inserting, moving and removing a row (axis 0) or a column (axis 1)
// of keypoints in the values and the flags alike, and reversing an axis. An
// index outside the grid raises before anything changes; an axis other than
// 0 and 1 changes nothing. None of them fills. Depends on the keypoint grid.
#pragma once

#include <cstddef>
#include <string_view>

#include "ombrel/core/param/keypoint_grid.hpp"

namespace ombrel::keypoints {

// Raises for a scale or mirror axis other than 0, 1 and -1.
[[noreturn]] void refuseAxis(int axis);

// New keypoints are unset and hold a new entry; `columns` is the length of a
// new row. `targetName` names the binding in errors.
template <class T>
void insertKeypoints(Grid<T>& values, KeypointFlags& flags, unsigned axis, unsigned index,
                     std::size_t columns, std::string_view targetName);
template <class T>
void moveKeypoints(Grid<T>& values, KeypointFlags& flags, unsigned axis, unsigned oldIndex, unsigned newIndex,
                   std::string_view targetName);
template <class T>
void removeKeypoints(Grid<T>& values, KeypointFlags& flags, unsigned axis, unsigned index,
                     std::string_view targetName);
// Reverses the rows (axis 0) or every row (any other axis).
template <class T>
void reverseAxis(Grid<T>& values, KeypointFlags& flags, unsigned axis);

extern template void insertKeypoints(Grid<float>&, KeypointFlags&, unsigned, unsigned, std::size_t,
                                     std::string_view);
extern template void moveKeypoints(Grid<float>&, KeypointFlags&, unsigned, unsigned, unsigned,
                                   std::string_view);
extern template void removeKeypoints(Grid<float>&, KeypointFlags&, unsigned, unsigned, std::string_view);
extern template void reverseAxis(Grid<float>&, KeypointFlags&, unsigned);
extern template void insertKeypoints(Grid<Deformation>&, KeypointFlags&, unsigned, unsigned, std::size_t,
                                     std::string_view);
extern template void moveKeypoints(Grid<Deformation>&, KeypointFlags&, unsigned, unsigned, unsigned,
                                   std::string_view);
extern template void removeKeypoints(Grid<Deformation>&, KeypointFlags&, unsigned, unsigned,
                                     std::string_view);
extern template void reverseAxis(Grid<Deformation>&, KeypointFlags&, unsigned);

}  // namespace ombrel::keypoints
