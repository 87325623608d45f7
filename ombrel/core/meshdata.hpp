// The triangle mesh of a drawable: rest positions, texture coordinates,
// 16-bit triangle indices, origin and grid description, with its JSON form
// and the checks that keep every later read inside the arrays. Depends on
// omath and the JSON layer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel {

struct MeshData {
    std::vector<omath::vec2> vertices;
    // One per vertex, or none (masks and mesh groups).
    std::vector<omath::vec2> uvs;
    // Three per triangle, each below the vertex count.
    std::vector<std::uint16_t> indices;
    omath::vec2 origin{0, 0};
    std::vector<std::vector<float>> gridAxes;
};

// "verts" (flat x, y pairs), "uvs" when there are any, "indices", "origin",
// "grid_axes".
void writeMeshData(const MeshData& mesh, json::Writer& writer);
// Reads "verts", "uvs", "origin", "grid_axes" and "indices" when present,
// then checks the mesh (validateMesh). Elements read as floats by the JSON
// conventions; booleans, arrays and objects read as NaN. An odd number of
// coordinates, an index that is not an integer from 0 to 65535 or a failed
// check is returned as the problem, naming `owner`.
json::Status readMeshData(json::Value value, MeshData& mesh, std::string_view owner);
// The index count is a multiple of 3, every index is below the vertex count,
// and there are as many UVs as vertices or none.
json::Status validateMesh(const MeshData& mesh, std::string_view owner);

}  // namespace ombrel
