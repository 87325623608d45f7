/*
 * Each edit makes the same change to the value grid and the flag grid, so that a keypoint's value
 * and its set flag keep the same position. Insert, move and remove check their indices against
 * both grids first, then work on whole rows for axis 0 or on one entry of every row for axis 1.
 * The grids belong to the caller and are edited in place. The templates are instantiated at the
 * end for the two value types.
 */
#include "ombrel/core/param/binding_editing.hpp"

#include <algorithm>
#include <utility>

#include "ombrel/error.hpp"
#include "platform/format.hpp"

namespace ombrel::keypoints {

namespace {

// Checks an index into the rows (axis 0) or into every row (axis 1) before a
// reshape touches anything: below the length, or up to it with `slack` 1.
template <class T>
void checkReshape(const Grid<T>& values, const KeypointFlags& flags, unsigned axis, unsigned index,
                  std::size_t slack, std::string_view what, std::string_view targetName) {
    // With 3 points, slack 1 admits index 3, an insertion after the last point; slack 0 stops at
    // 2, the last existing one.
    const auto fits = [&](std::size_t length) { return index < length + slack; };
    bool ok = true;
    if (axis == 0) {
        ok = fits(values.size()) && fits(flags.size());
    } else if (axis == 1) {
        // Rows are checked one by one, so a single short row refuses the edit before a longer one
        // has been changed.
        for (const auto& row : values) ok = ok && fits(row.size());
        for (const auto& row : flags) ok = ok && fits(row.size());
    }
    if (!ok) {
        throw Error(platform::format("The \"%s\" binding cannot %s keypoints at index %s of axis %s",
                                     targetName, what, index, axis));
    }
}

template <class Row>
auto at(Row& row, unsigned index) {
    return row.begin() + static_cast<std::ptrdiff_t>(index);
}

// `to` is the position once the taken element is gone: moving 0 to 2 in a b c d leaves b c d and
// gives b c a d. Both indices must be below the length; the last one then inserts at the end.
template <class Row>
void moveWithin(Row& row, unsigned from, unsigned to) {
    auto taken = std::move(row[from]);
    row.erase(at(row, from));
    row.insert(at(row, to), std::move(taken));
}

}  // namespace

void refuseAxis(int axis) {
    throw Error(platform::format("A keypoint is scaled or mirrored along axis 0, 1 or -1, not %s", axis));
}

template <class T>
void insertKeypoints(Grid<T>& values, KeypointFlags& flags, unsigned axis, unsigned index,
                     std::size_t columns, std::string_view targetName) {
    checkReshape(values, flags, axis, index, 1, "insert", targetName);
    if (axis == 0) {
        // The row length comes from the caller, so a grid without rows can grow too.
        values.insert(at(values, index), std::vector<T>(columns, newEntry<T>()));
        flags.insert(at(flags, index), std::vector<bool>(columns, false));
    } else if (axis == 1) {
        for (auto& row : values) row.insert(at(row, index), newEntry<T>());
        for (auto& row : flags) row.insert(at(row, index), false);
    }
}

template <class T>
void moveKeypoints(Grid<T>& values, KeypointFlags& flags, unsigned axis, unsigned oldIndex, unsigned newIndex,
                   std::string_view targetName) {
    checkReshape(values, flags, axis, oldIndex, 0, "move", targetName);
    checkReshape(values, flags, axis, newIndex, 0, "move", targetName);
    if (axis == 0) {
        moveWithin(values, oldIndex, newIndex);
        moveWithin(flags, oldIndex, newIndex);
    } else if (axis == 1) {
        for (auto& row : values) moveWithin(row, oldIndex, newIndex);
        for (auto& row : flags) {
            // A vector<bool> element is a proxy for a bit, which the `auto` in moveWithin would
            // keep while the erase shifts other flags under it; a plain bool holds the value
            // itself.
            const bool taken = row[oldIndex];
            row.erase(at(row, oldIndex));
            row.insert(at(row, newIndex), taken);
        }
    }
}

template <class T>
void removeKeypoints(Grid<T>& values, KeypointFlags& flags, unsigned axis, unsigned index,
                     std::string_view targetName) {
    checkReshape(values, flags, axis, index, 0, "remove", targetName);
    if (axis == 0) {
        values.erase(at(values, index));
        flags.erase(at(flags, index));
    } else if (axis == 1) {
        for (auto& row : values) row.erase(at(row, index));
        for (auto& row : flags) row.erase(at(row, index));
    }
}

template <class T>
void reverseAxis(Grid<T>& values, KeypointFlags& flags, unsigned axis) {
    // No index, so nothing to check: of 3 rows, 0 and 2 change places and 1 stays.
    if (axis == 0) {
        std::reverse(values.begin(), values.end());
        std::reverse(flags.begin(), flags.end());
        return;
    }
    for (auto& row : values) std::reverse(row.begin(), row.end());
    for (auto& row : flags) std::reverse(row.begin(), row.end());
}

template void insertKeypoints(Grid<float>&, KeypointFlags&, unsigned, unsigned, std::size_t,
                              std::string_view);
template void moveKeypoints(Grid<float>&, KeypointFlags&, unsigned, unsigned, unsigned, std::string_view);
template void removeKeypoints(Grid<float>&, KeypointFlags&, unsigned, unsigned, std::string_view);
template void reverseAxis(Grid<float>&, KeypointFlags&, unsigned);
template void insertKeypoints(Grid<Deformation>&, KeypointFlags&, unsigned, unsigned, std::size_t,
                              std::string_view);
template void moveKeypoints(Grid<Deformation>&, KeypointFlags&, unsigned, unsigned, unsigned,
                            std::string_view);
template void removeKeypoints(Grid<Deformation>&, KeypointFlags&, unsigned, unsigned, std::string_view);
template void reverseAxis(Grid<Deformation>&, KeypointFlags&, unsigned);

}  // namespace ombrel::keypoints
