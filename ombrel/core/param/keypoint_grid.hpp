// The keypoint grid every binding module works on: values[x][y], x on the
// parameter's axis 0, y on axis 1, with one flag per keypoint saying whether
// it is set; and the arithmetic the sampling and the filler share. Depends on
// the deformation type.
#pragma once

#include <limits>
#include <type_traits>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/nodes/defstack.hpp"

namespace ombrel {

using KeypointFlags = std::vector<std::vector<bool>>;

namespace keypoints {

template <class T>
using Grid = std::vector<std::vector<T>>;

// What a new grid entry holds before anything gives it a value.
template <class T>
T newEntry() {
    if constexpr (std::is_same_v<T, float>) {
        return std::numeric_limits<float>::quiet_NaN();
    } else {
        return T{};
    }
}

inline float times(float v, float s) { return v * s; }
inline Deformation times(const Deformation& d, float s) { return d * s; }
inline omath::vec2 times(const omath::vec2& v, float s) { return v * s; }

// (1 - t)·a + b·t, (1 - t) formed first. Inlined into the per-vertex loops.
template <class T>
[[gnu::always_inline]] inline T lerp(const T& a, const T& b, float t) {
    return times(a, 1 - t) + times(b, t);
}

}  // namespace keypoints
}  // namespace ombrel
