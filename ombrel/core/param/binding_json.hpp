// The JSON form of a binding's keypoint grids: "values" (numbers, or arrays
// of [x, y] offsets for deformations) and "isSet" (true or false), each an
// array of rows. A keypoint of the wrong kind fails the load, naming the
// parameter, the binding and the keypoint. Depends on the keypoint grid, the
// parameter and the JSON layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ombrel/core/param.hpp"
#include "ombrel/core/param/keypoint_grid.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel::keypoints {

// Names the keypoint in load errors.
struct KeypointContext {
    const Parameter& parameter;
    std::string_view targetName;
    std::uint32_t nodeUuid;

    [[noreturn]] void fail(std::size_t x, std::size_t y, std::string_view what) const {
        throw json::Error(
            platform::format("Parameter \"%s\": the keypoint [%s][%s] of its \"%s\" binding of node %s %s",
                             parameter.name, x, y, targetName, nodeUuid, what));
    }
};

// An array of arrays into a grid; a row that is not an array reads as empty,
// and a value that is not an array leaves the grid alone.
template <class T>
void readGrid(json::Value value, Grid<T>& out, const KeypointContext& context);
template <class T>
void writeGrid(json::Writer& writer, const Grid<T>& rows);

extern template void readGrid(json::Value, Grid<float>&, const KeypointContext&);
extern template void readGrid(json::Value, Grid<Deformation>&, const KeypointContext&);
extern template void readGrid(json::Value, Grid<bool>&, const KeypointContext&);
extern template void writeGrid(json::Writer&, const Grid<float>&);
extern template void writeGrid(json::Writer&, const Grid<Deformation>&);
extern template void writeGrid(json::Writer&, const Grid<bool>&);

}  // namespace ombrel::keypoints
