/*
 * Keeps a mesh, its per-frame offsets and their GPU copies in step. A new mesh enters through
 * deserialize or rebuffer; both store it, upload it with zeroed offsets and finish in
 * updateDeformation. In a frame beginOwnFrame resets the deformation stack, then update runs the
 * pre-filter, settles the offsets (length check, post-filter, bounds) and sends them to the GPU
 * unless the buffer already holds the same zeros. The boxes of what was uploaded are cached on the
 * side, so that drawnBox need not walk the vertices at each call.
 */
#include "ombrel/core/nodes/drawable.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ombrel/core/debugdraw.hpp"
#include "ombrel/core/nodes/common.hpp"
#include "ombrel/error.hpp"

namespace ombrel {

namespace {

bool& generateBoundsFlag() {
    // One flag per thread: switching bounds on in one thread leaves the others as they were.
    thread_local bool flag = false;
    return flag;
}

template <class T>
std::span<const std::byte> bytesOf(const std::vector<T>& values) {
    // The span points into the vector's own storage, so it must be used before the vector is
    // resized or destroyed.
    return std::as_bytes(std::span(values));
}

// (min x, min y, max x, max y); zero for none, NaN when a point is not
// finite. Eight points a block, x and y in alternate lanes, each lane with
// its own extremes and poison: the loop vectorises.
omath::vec4 boxOf(const std::vector<omath::vec2>& points) noexcept {
    if (points.empty()) return {0, 0, 0, 0};
    static_assert(sizeof(omath::vec2) == 2 * sizeof(float));
    constexpr std::size_t block = 8;
    constexpr std::size_t lanes = 2 * block;
    float low[lanes];
    float high[lanes];
    // Zero unless a coordinate is NaN or infinite.
    float poison[lanes] = {};
    // Seeding from the first point keeps unfed lanes harmless: with three points only lanes 0 and
    // 1 are fed, and the rest still hold a real point when the lanes are folded together.
    for (std::size_t k = 0; k < lanes; ++k) low[k] = high[k] = points[0][k % 2];
    const auto take = [&](const float* f, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            // A comparison with NaN is false, so a NaN after the first point leaves no trace in
            // the extremes; the poison records it.
            low[k] = f[k] < low[k] ? f[k] : low[k];
            high[k] = f[k] > high[k] ? f[k] : high[k];
            // A finite value times zero is zero, while NaN or infinity times zero is NaN, which
            // then survives the additions.
            poison[k] += f[k] * 0.0f;
        }
    };
    const std::size_t n = points.size();
    std::size_t start = 0;
    for (; start + block <= n; start += block) {
        float f[lanes];
        std::memcpy(f, points.data() + start, sizeof f);
        take(f, lanes);
    }
    // Points left over after the blocks, such as the last three of eleven, go one by one through
    // lanes 0 and 1.
    for (; start < n; ++start) take(&points[start].x(), 2);
    float extremes[4] = {low[0], low[1], high[0], high[1]};
    float sum = 0;
    for (std::size_t k = 0; k < lanes; ++k) {
        float& left = extremes[k % 2];
        float& right = extremes[2 + k % 2];
        left = low[k] < left ? low[k] : left;
        right = high[k] > right ? high[k] : right;
        sum += poison[k];
    }
    // NaN differs from zero, so one bad coordinate is enough to end here.
    if (sum != 0) return {};
    return {extremes[0], extremes[1], extremes[2], extremes[3]};
}

// Whether every offset is (0, 0), either zero's sign: the bits of eight
// offsets at a time, without their signs, stopping at the first block that
// holds another offset.
bool allZero(const std::vector<omath::vec2>& offsets) {
    static_assert(sizeof(omath::vec2) == sizeof(std::uint64_t));
    // Clears the sign bit of both floats in a word, so -0.0 counts as zero.
    constexpr std::uint64_t unsignedBits = 0x7FFFFFFF7FFFFFFFu;
    constexpr std::size_t block = 8;
    const std::size_t n = offsets.size();
    std::size_t start = 0;
    for (; start + block <= n; start += block) {
        std::uint64_t words[block];
        std::memcpy(words, offsets.data() + start, sizeof words);
        std::uint64_t any = 0;
        for (const std::uint64_t word : words) any |= word;
        if ((any & unsignedBits) != 0) return false;
    }
    for (; start < n; ++start) {
        std::uint64_t word = 0;
        std::memcpy(&word, offsets.data() + start, sizeof word);
        if ((word & unsignedBits) != 0) return false;
    }
    return true;
}

}  // namespace

bool generateBounds() noexcept { return generateBoundsFlag(); }
void setGenerateBounds(bool value) noexcept { generateBoundsFlag() = value; }

Drawable::Drawable() { deformStack.owner = this; }

void Drawable::serializeSelf(json::Writer& writer, bool recursive) const {
    Node::serializeSelf(writer, recursive);
    writer.key("mesh");
    writeMeshData(mesh, writer);
}

json::Status Drawable::deserialize(json::Value value) {
    // A problem in the node's members is held back so that the mesh is still read; a mesh problem
    // is returned in its place.
    json::Status nodeStatus = Node::deserialize(value);
    // Read into a local: a mesh that fails leaves the present one and its buffers untouched.
    MeshData read;
    if (auto status = readMeshData(value.member("mesh"), read, name)) return status;
    mesh = std::move(read);
    uploadMesh();
    updateDeformation();
    return nodeStatus;
}

void Drawable::uploadMesh() {
    ibo_.upload(GL_ELEMENT_ARRAY_BUFFER, bytesOf(mesh.indices), GL_STATIC_DRAW);
    vbo_.upload(GL_ARRAY_BUFFER, bytesOf(mesh.vertices), GL_DYNAMIC_DRAW);
    vertexBox_ = boxOf(mesh.vertices);
    // Old offsets belong to the old vertices. The new length is also what settleDeformation
    // demands, so this has to come before updateDeformation.
    deformation.assign(mesh.vertices.size(), omath::vec2(0, 0));
}

void Drawable::rebuffer(MeshData data) {
    // Checked before the move, so a raise leaves the old mesh in place.
    json::raiseIf(validateMesh(data, name));
    mesh = std::move(data);
    uploadMesh();
    updateDeformation();
}

void Drawable::runMeshFilter(bool& done, const FilterHook& hook) {
    if (done) return;
    // Set before the hook runs and also when there is none, so a further call with the same flag
    // does nothing until it is cleared.
    done = true;
    if (!hook) return;
    // Drops the override of an earlier filter; it comes back only if this hook returns a matrix.
    matrixOverride.reset();
    const omath::mat4 matrix = computeWorldTransform().matrix;
    const FilterResult result = hook(mesh.vertices, deformation, matrix);
    if (result.matrix) matrixOverride = *result.matrix;
}

void Drawable::beginOwnFrame() {
    deformStack.reset();
    Node::beginOwnFrame();
}

void Drawable::update() {
    runPreFilter();
    // The children see the deformation settled; without children the last
    // step settles it alone (the node's own step would only run the
    // post-filter, which that step runs first).
    if (childCount() != 0) {
        settleDeformation();
        Node::update();
    }
    // With children this settles a second time, but postProcessed is already set and the
    // post-filter hook is not run again.
    updateDeformation();
}

void Drawable::settleDeformation() {
    // computeBounds and deformedPoints index the offsets by vertex number, so a shorter list must
    // not get past here.
    if (mesh.vertices.size() != deformation.size()) {
        throw Error(platform::format(
            "Data length mismatch for %s, deformation length=%s whereas vertices.length=%s, if you "
            "want to change the mesh you need to change its data with Part.rebuffer.",
            name, deformation.size(), mesh.vertices.size()));
    }
    runPostFilter();
    if (generateBounds()) computeBounds();
}

void Drawable::updateDeformation() {
    settleDeformation();
    // A drawable that nothing deforms (most masks, mesh groups and parts
    // without deformation bindings) is at rest frame after frame: the buffer
    // keeps its zeros, which are not sent again.
    const bool zero = allZero(deformation);
    // The count matters as well: after a change from 4 to 6 vertices the zeros held are too few
    // and are sent again.
    if (zero && zeroUploaded_ == deformation.size()) return;
    dbo_.upload(GL_ARRAY_BUFFER, bytesOf(deformation), GL_DYNAMIC_DRAW);
    // Other content puts the marker back to noZeroUploaded, so the first all-zero frame after a
    // movement is uploaded and wipes the old offsets.
    zeroUploaded_ = zero ? deformation.size() : noZeroUploaded;
    if (boxAsked_) {
        deformationBox_ = boxOf(deformation);
    } else {
        deformationBoxStale_ = true;
    }
}

omath::vec4 Drawable::drawnBox() const noexcept {
    if (deformationBoxStale_) {
        // Nothing writes the deformation between the frame's last upload and
        // the draw that asks: what it holds is what was uploaded.
        deformationBox_ = boxOf(deformation);
        deformationBoxStale_ = false;
        boxAsked_ = true;
    }
    // Adding the two boxes encloses the vertices but may be wider than they are: x from 0 to 10,
    // offsets from -1 to 2 and origin 5 give -6 to 7, even if no vertex goes that far.
    const omath::vec2& origin = mesh.origin;
    return {
        vertexBox_.x() - origin.x() + deformationBox_.x(), vertexBox_.y() - origin.y() + deformationBox_.y(),
        vertexBox_.z() - origin.x() + deformationBox_.z(), vertexBox_.w() - origin.y() + deformationBox_.w()};
}

void Drawable::computeBounds() {
    if (!generateBounds()) return;
    const omath::vec3 t = computeWorldTransform().translation;
    // Starts from the node's world position, so the box includes it even when the mesh lies
    // elsewhere: position 0 and vertices from 5 to 8 give 0 to 8.
    bounds = omath::vec4(t.x(), t.y(), t.x(), t.y());
    const omath::mat4 matrix = worldMatrix();
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const omath::vec2 v = mesh.vertices[i] + deformation[i];
        const omath::vec4 p = matrix * omath::vec4(v.x(), v.y(), 0, 1);
        if (p.x() < bounds.x()) bounds.x() = p.x();
        if (p.y() < bounds.y()) bounds.y() = p.y();
        if (p.x() > bounds.z()) bounds.z() = p.x();
        if (p.y() > bounds.w()) bounds.w() = p.y();
    }
}

void Drawable::drawBounds() {
    if (!generateBounds()) return;
    drawDebugRect(bounds, sceneViewMatrix(*this), omath::vec4(0.5f, 0.5f, 0.5f, 1), 3);
}

std::vector<omath::vec3> Drawable::deformedPoints() const {
    std::vector<omath::vec3> points;
    points.reserve(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const omath::vec2 p = mesh.vertices[i] - mesh.origin + deformation[i];
        points.emplace_back(p.x(), p.y(), 0.0f);
    }
    return points;
}

void Drawable::drawMeshLines() {
    std::vector<std::uint16_t> edges;
    edges.reserve(mesh.indices.size() * 2);
    // Written as t + 2 < size so that an empty list does not wrap below zero and an incomplete
    // last triangle is skipped: seven indices give two triangles.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint16_t a = mesh.indices[t];
        const std::uint16_t b = mesh.indices[t + 1];
        const std::uint16_t c = mesh.indices[t + 2];
        edges.insert(edges.end(), {a, b, b, c, c, a});
    }
    drawDebugLines(deformedPoints(), edges, sceneDrawMatrix(*this, worldMatrix()),
                   omath::vec4(0.5f, 0.5f, 0.5f, 1), 1);
}

void Drawable::drawMeshPoints() {
    const std::vector<omath::vec3> points = deformedPoints();
    const omath::mat4 mvp = sceneDrawMatrix(*this, worldMatrix());
    // The larger black points go first; the white ones drawn over them leave a dark rim.
    drawDebugPoints(points, mvp, omath::vec4(0, 0, 0, 1), 8);
    drawDebugPoints(points, mvp, omath::vec4(1, 1, 1, 1), 4);
}

json::Status Drawable::deformationProblem(const Deformation& d) const {
    if (d.offsets.size() == mesh.vertices.size()) return std::nullopt;
    return json::problem(
        platform::format("A deformation of %s offsets targets \"%s\", whose mesh has %s vertices",
                         d.offsets.size(), name, mesh.vertices.size()));
}

}  // namespace ombrel
