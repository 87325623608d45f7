/*
 * Writes a mesh as a JSON object, reads it back, and checks that its arrays agree with each other.
 * Reading takes the coordinate lists, then origin and grid axes, then the indices, and ends in the
 * check that callers can also run alone. Each coordinate or index list is first offered to a bulk
 * reader; when that declines, its elements are walked one by one. Problems come back as a status,
 * and a mesh whose read failed may be half filled.
 */
#include "ombrel/core/meshdata.hpp"

#include <algorithm>
#include <limits>

namespace ombrel {

namespace {

// The value starts as NaN and the result of readFloat is not looked at, so an element it stores
// nothing for comes out as NaN rather than as a problem.
float coordinate(json::Value element) {
    float value = std::numeric_limits<float>::quiet_NaN();
    json::readFloat(element, value);
    return value;
}

// Meshes are most of a puppet file: numbers take the direct path.
float fastCoordinate(json::Value element) {
    double number = 0;
    if (element.asDouble(number)) return static_cast<float>(number);
    return coordinate(element);
}

json::Status readPairs(json::Value mesh, std::string_view key, std::vector<omath::vec2>& out,
                       std::string_view owner) {
    const json::Value member = mesh.member(key);
    if (!member.exists()) return std::nullopt;
    // The bulk reader gets the first try. If it returns false, the loop below starts again at the
    // first element, which relies on `out` being left as it was.
    if (json::appendNumberPairs(member, out)) return std::nullopt;
    if (!member.isArray()) return std::nullopt;
    const json::Array elements = member.elements();
    out.reserve(out.size() + elements.sizeHint() / 2);
    auto it = elements.begin();
    const auto end = elements.end();
    while (it != end) {
        const float x = fastCoordinate(*it);
        // A y must follow each x: with 5 numbers, two pairs are stored and the fifth, an x with no
        // partner, ends the read here.
        if (!(++it != end)) {
            return json::problem(
                platform::format("The mesh of \"%s\" has an odd number of numbers in \"%s\"", owner, key));
        }
        out.emplace_back(x, fastCoordinate(*it));
        ++it;
    }
    return std::nullopt;
}

}  // namespace

void writeMeshData(const MeshData& mesh, json::Writer& writer) {
    writer.beginObject();
    writer.key("verts").beginArray();
    for (const omath::vec2& v : mesh.vertices) writer.number(v.x()).number(v.y());
    writer.endArray();
    if (!mesh.uvs.empty()) {
        writer.key("uvs").beginArray();
        for (const omath::vec2& uv : mesh.uvs) writer.number(uv.x()).number(uv.y());
        writer.endArray();
    }
    writer.key("indices").beginArray();
    for (const std::uint16_t index : mesh.indices) writer.uint(index);
    writer.endArray();
    writer.key("origin").vec(mesh.origin);
    writer.key("grid_axes").beginArray();
    for (const auto& axis : mesh.gridAxes) {
        writer.beginArray();
        for (const float value : axis) writer.number(value);
        writer.endArray();
    }
    writer.endArray();
    writer.endObject();
}

// Vertices, UVs and indices are appended to what the mesh holds, so pass an empty MeshData to get
// just the file's mesh. Grid axes, when given, replace the old ones.
json::Status readMeshData(json::Value value, MeshData& mesh, std::string_view owner) {
    if (auto status = readPairs(value, "verts", mesh.vertices, owner)) return status;
    if (auto status = readPairs(value, "uvs", mesh.uvs, owner)) return status;
    json::readVec(value, "origin", mesh.origin);
    if (const json::Value axes = value.member("grid_axes"); axes.exists()) {
        mesh.gridAxes.clear();
        for (const json::Value axis : axes.elements()) {
            std::vector<float>& row = mesh.gridAxes.emplace_back();
            for (const json::Value element : axis.elements()) row.push_back(coordinate(element));
        }
    }
    if (const json::Value member = value.member("indices");
        member.isArray() && !json::appendIndices(member, mesh.indices)) {
        const json::Array indices = member.elements();
        mesh.indices.reserve(mesh.indices.size() + indices.sizeHint());
        for (const json::Value element : indices) {
            std::int64_t index = 0;
            // The range is tested while the index is still 64 bits wide; after the cast, 65536
            // would have become 0 and named another vertex.
            if (!element.asInt64(index) || index < 0 || index > std::numeric_limits<std::uint16_t>::max()) {
                return json::problem(platform::format(
                    "The mesh of \"%s\" has an index that is not an integer from 0 to 65535 (element %s)",
                    owner, mesh.indices.size()));
            }
            mesh.indices.push_back(static_cast<std::uint16_t>(index));
        }
    }
    return validateMesh(mesh, owner);
}

json::Status validateMesh(const MeshData& mesh, std::string_view owner) {
    if (mesh.indices.size() % 3 != 0) {
        return json::problem(
            platform::format("The mesh of \"%s\" has %s indices, which is not a whole number of triangles",
                             owner, mesh.indices.size()));
    }
    // One pass that vectorises finds whether any index is too large; only
    // then is the first such one looked for.
    std::uint16_t largest = 0;
    for (const std::uint16_t index : mesh.indices) largest = std::max(largest, index);
    // With no indices `largest` stays 0, and in a mesh without vertices 0 >= 0 would hold; the
    // empty test keeps the end iterator from being dereferenced below. With 4 vertices, index 3
    // passes and 4 fails.
    if (!mesh.indices.empty() && largest >= mesh.vertices.size()) {
        const auto it = std::find_if(mesh.indices.begin(), mesh.indices.end(),
                                     [&mesh](std::uint16_t index) { return index >= mesh.vertices.size(); });
        return json::problem(
            platform::format("The mesh of \"%s\" has index %s (element %s) but only %s vertices", owner, *it,
                             it - mesh.indices.begin(), mesh.vertices.size()));
    }
    if (!mesh.uvs.empty() && mesh.uvs.size() != mesh.vertices.size()) {
        return json::problem(platform::format("The mesh of \"%s\" has %s UVs for %s vertices", owner,
                                              mesh.uvs.size(), mesh.vertices.size()));
    }
    return std::nullopt;
}

}  // namespace ombrel
