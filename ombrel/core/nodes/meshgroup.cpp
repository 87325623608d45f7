/*
 * Moves descendant nodes with a deforming triangle mesh. buildTriangleMaps prepares what depends
 * only on the rest mesh: an affine map for each triangle, a point lookup and the hooks on the
 * descendants. update then refreshes the triangle and world matrices before the children run, and
 * their hooks call back into filterChildVertices, which goes through mapPoint and triangleAt.
 * precalculated_ gates this path: while it is false the hooks change nothing, and the next update
 * of a mesh with indices rebuilds the maps. transferDeformsToChildren uses the same maps to write
 * the motion into parameter bindings instead.
 */
#include "ombrel/core/nodes/meshgroup.hpp"

#include <algorithm>
#include <cmath>

#include "ombrel/core/nodes/composite.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/param/binding_kinds.hpp"
#include "ombrel/error.hpp"
#include "ombrel/math/triangle.hpp"

namespace ombrel {

namespace {

// A grid of one cell per integer point is kept while it is small for its
// mesh: at most this many cells per triangle, beyond a floor. A larger mesh
// area gets buckets sized by the triangle count instead, so what a group
// holds grows with its mesh, never with the area its vertices span.
constexpr double denseCellsPerTriangle = 1024;
constexpr double denseCellsFloor = 4096;
// Bucket lists hold at most this many entries per triangle (triangles whose
// boxes cover many buckets make the buckets coarser).
constexpr double bucketEntriesPerTriangle = 16;

// Builds an affine 2D matrix from its upper two rows; the third row is fixed at 0 0 1, so products
// of these matrices stay affine and leave the third coordinate of a point at 1.
omath::mat3 rows(float a, float b, float c, float d, float e, float f) {
    const float values[] = {a, b, c, d, e, f, 0, 0, 1};
    return omath::mat3FromArray(values);
}

// The integer points from `low` to `high` (both integers), or 0 for bounds
// that are empty or not finite. Counted in double: no float is converted to
// an integer before the count is known to be small.
double integerPoints(float low, float high) {
    // Both ends count, hence the + 1 below: from 2 to 5 there are 5 - 2 + 1 = 4 points.
    if (!std::isfinite(low) || !std::isfinite(high) || high < low) return 0;
    return static_cast<double>(high) - static_cast<double>(low) + 1;
}

// Composes, from right to left, a shift of p0 to the origin, a rotation, a shear and a scale. For
// p0 = (1, 1), p1 = (5, 1), p2 = (1, 3) the rotation and shear are identities and the scale is
// (1/4, 1/2), so the point (3, 2) becomes (2, 1) and then (u, v) = (0.5, 0.5).
omath::mat3 edgeCoordinateMap(const omath::vec2& p0, const omath::vec2& p1, const omath::vec2& p2) {
    const omath::vec2 e0 = p1 - p0;
    const omath::vec2 e1 = p2 - p0;
    const float l0 = std::sqrt(e0.x() * e0.x() + e0.y() * e0.y());
    const float l1 = std::sqrt(e1.x() * e1.x() + e1.y() * e1.y());
    const omath::vec2 a0 = e0 / l0;
    const omath::vec2 a1 = e1 / l1;
    // Turn the first edge onto the x axis, shear the second onto the y axis,
    // scale both to length 1.
    const omath::mat3 rotation = rows(a0.x(), a0.y(), 0, -a0.y(), a0.x(), 0);
    // The second edge's direction after the rotation: q.y is the sine of the angle between the
    // edges and q.x its cosine, which is what the shear has to cancel.
    const omath::vec3 q = rotation * omath::vec3(a1.x(), a1.y(), 1);
    const omath::mat3 scale = rows(l0 > 0 ? 1 / l0 : 0, 0, 0, 0, l1 > 0 ? 1 / l1 : 0, 0);
    const omath::mat3 shear = rows(1, -q.x() / q.y(), 0, 0, 1 / q.y(), 0);
    const omath::mat3 translation = rows(1, 0, -p0.x(), 0, 1, -p0.y());
    return scale * shear * rotation * translation;
}

// Treats the point as lying at z = 0 and drops the resulting z. There is no division by w, so the
// matrix is expected to be affine.
omath::vec2 transformPoint(const omath::mat4& m, const omath::vec2& p) {
    const omath::vec4 out = m * omath::vec4(p.x(), p.y(), 0, 1);
    return omath::vec2(out.x(), out.y());
}

// Shared by installChildFilters and transferTo, so that the live filters and the baked bindings
// agree on which composites the group reaches through.
bool isPropagatingComposite(const Node& node) {
    const auto* composite = dynamic_cast<const Composite*>(&node);
    return composite != nullptr && composite->propagateMeshGroup;
}

}  // namespace

MeshGroup::MeshGroup() = default;

MeshGroup::~MeshGroup() = default;

void MeshGroup::serializeSelf(json::Writer& writer, bool recursive) const {
    Drawable::serializeSelf(writer, recursive);
    writer.key("dynamic_deformation").boolean(dynamicDeformation_);
    writer.key("translate_children").boolean(translateChildren_);
}

// The maps are dropped once the drawable part has been read, since they describe the previous
// mesh. A missing "dynamic_deformation" keeps the current value, while translateChildren_ is set
// to false first so that a missing key does not leave the constructor's true in place.
json::Status MeshGroup::deserialize(json::Value value) {
    if (auto status = Drawable::deserialize(value)) return status;
    resetTriangleData();
    if (auto status = json::readOptional(value, "dynamic_deformation", dynamicDeformation_)) return status;
    translateChildren_ = false;
    return json::readOptional(value, "translate_children", translateChildren_);
}

// The order matters: the group's own deformation must be settled before the deformed triangles are
// computed, and both these and the matrices must be current before Node::update reaches the
// children, whose hooks read them. Otherwise the children would follow the previous frame.
void MeshGroup::update() {
    runPreFilter();
    settleDeformation();
    if (!mesh.indices.empty()) {
        // Rebuilding is lazy: a reset or a mode change only clears the flag, and several changes
        // between two frames cost one build.
        if (!precalculated_) buildTriangleMaps();
        transformedVertices_.resize(mesh.vertices.size());
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
            transformedVertices_[i] = mesh.vertices[i] + deformation[i];
        }
        computeTransformMatrices();
        updateMatrices();
    }
    // The drawable's steps are taken above, around the group's own.
    Node::update();  // NOLINT(bugprone-parent-virtual-call)
    updateDeformation();
}

void MeshGroup::updateMatrices() {
    // Hooks need both directions: the inverse brings world positions into the group's space, and
    // the forward matrix is handed to static descendants as their replacement matrix.
    forwardMatrix_ = computeWorldTransform().matrix;
    inverseMatrix_ = omath::mat4Inverse(forwardMatrix_);
}

// Requires transformedVertices_ to be filled for the current pose. The columns of `deformed` are
// the two moved edges and the moved first corner, so it turns (u, v, 1) into q0 + u (q1 - q0) + v
// (q2 - q0). In the example of edgeCoordinateMap, moving only the third corner to (1, 5) sends (3,
// 2) to (1, 1) + 0.5 (4, 0) + 0.5 (0, 4) = (3, 3).
void MeshGroup::computeTransformMatrices() {
    for (std::size_t t = 0; t < triangles_.size(); ++t) {
        const omath::vec2& q0 = transformedVertices_[mesh.indices[3 * t]];
        const omath::vec2& q1 = transformedVertices_[mesh.indices[3 * t + 1]];
        const omath::vec2& q2 = transformedVertices_[mesh.indices[3 * t + 2]];
        const omath::mat3 deformed =
            rows(q1.x() - q0.x(), q2.x() - q0.x(), q0.x(), q1.y() - q0.y(), q2.y() - q0.y(), q0.y());
        triangles_[t].transformMatrix = deformed * triangles_[t].offsetMatrix;
    }
}

void MeshGroup::buildTriangleMaps() {
    resetTriangleData();
    if (mesh.indices.empty()) return;
    const std::size_t count = mesh.indices.size() / 3;
    gridBounds_ = vertexBounds(mesh.vertices);
    const double width = integerPoints(gridBounds_.x(), gridBounds_.z());
    const double height = integerPoints(gridBounds_.y(), gridBounds_.w());
    triangles_.reserve(count);
    // Entries are in index order, so position t here, index triple t of the mesh and the triangle
    // numbers in either lookup all mean the same triangle. The transform matrix is a placeholder
    // until computeTransformMatrices runs.
    for (std::size_t t = 0; t < count; ++t) {
        const auto [p0, p1, p2] = restCorners(t);
        triangles_.push_back({edgeCoordinateMap(p0, p1, p2), omath::mat3()});
    }
    // Cell values are 16-bit: a dense grid tells at most 65534 triangles apart.
    const bool dense =
        count < 0xFFFF && width * height <= denseCellsFloor + denseCellsPerTriangle * double(count);
    // With two triangles the limit is 4096 + 2 * 1024 = 6144 cells: an area of 78 by 78 points
    // (6084) gets the dense grid, one of 79 by 79 (6241) gets buckets.
    if (dense) {
        fillDenseGrid(width, height);
    } else {
        fillBuckets(width, height);
    }
    precalculated_ = true;
    // Hooks are installed again on each build because the slot they belong in depends on the mode,
    // which may have changed since the last one.
    for (const auto& child : children()) setupChild(*child);
}

// Reads the mesh through its indices without a check, so t must be below the number of whole index
// triples, and the maps must belong to the current mesh.
std::array<omath::vec2, 3> MeshGroup::restCorners(std::size_t t) const {
    return {mesh.vertices[mesh.indices[3 * t]], mesh.vertices[mesh.indices[3 * t + 1]],
            mesh.vertices[mesh.indices[3 * t + 2]]};
}

void MeshGroup::fillDenseGrid(double width, double height) {
    gridWidth_ = static_cast<int>(width);
    triangleLookup_.assign(static_cast<std::size_t>(width * height), 0);
    // Without finite bounds there is no grid to fill.
    for (std::size_t t = 0; !triangleLookup_.empty() && t < triangles_.size(); ++t) {
        const auto [p0, p1, p2] = restCorners(t);
        // Inside the grid: the triangle's corners are among the vertices.
        const omath::vec4 box = triangleBounds(p0, p1, p2);
        const auto boxWidth = static_cast<std::int64_t>(integerPoints(box.x(), box.z()));
        const auto boxHeight = static_cast<std::int64_t>(integerPoints(box.y(), box.w()));
        for (std::int64_t y = 0; y < boxHeight; ++y) {
            for (std::int64_t x = 0; x < boxWidth; ++x) {
                const omath::vec2 point(box.x() + static_cast<float>(x), box.y() + static_cast<float>(y));
                if (!pointInTriangle(point, p0, p1, p2)) continue;
                // Stored as t + 1 because 0 marks a cell that no triangle holds; triangleAt
                // subtracts the 1 again.
                const std::size_t cell = gridCell(point);
                // Points on an edge two triangles share go to the later one.
                if (cell < triangleLookup_.size()) triangleLookup_[cell] = static_cast<std::uint16_t>(t + 1);
            }
        }
    }
}

MeshGroup::BucketSpan MeshGroup::bucketSpan(std::size_t t) const {
    const auto [p0, p1, p2] = restCorners(t);
    const omath::vec4 box = triangleBounds(p0, p1, p2);
    // A box without integer points holds no point of the grid.
    if (integerPoints(box.x(), box.z()) == 0 || integerPoints(box.y(), box.w()) == 0) return {};
    // Clamped on both sides, so the span stays within the current columns and rows. The result
    // depends on bucketSide_, so spans have to be computed again whenever the side changes.
    const auto bucket = [this](double offset, std::size_t buckets) {
        const double index = std::floor(offset / bucketSide_);
        return static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(buckets - 1)));
    };
    BucketSpan span;
    span.x0 = bucket(double(box.x()) - gridBounds_.x(), bucketColumns_);
    span.x1 = bucket(double(box.z()) - gridBounds_.x(), bucketColumns_);
    span.y0 = bucket(double(box.y()) - gridBounds_.y(), bucketRows_);
    span.y1 = bucket(double(box.w()) - gridBounds_.y(), bucketRows_);
    span.empty = false;
    return span;
}

void MeshGroup::fillBuckets(double width, double height) {
    const std::size_t count = triangles_.size();
    if (width == 0 || height == 0) return;
    // About one bucket per triangle, also for a long thin area (at most
    // 2 count + 1 buckets); coarser while the lists would hold too many entries.
    bucketSide_ = std::max({1.0, std::ceil(std::sqrt(width * height / double(count))),
                            std::ceil((width + height) / double(count))});
    std::vector<BucketSpan> spans(count);
    while (true) {
        bucketColumns_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(width / bucketSide_)));
        bucketRows_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(height / bucketSide_)));
        double entries = 0;
        for (std::size_t t = 0; t < count; ++t) {
            spans[t] = bucketSpan(t);
            if (!spans[t].empty)
                entries += double(spans[t].x1 - spans[t].x0 + 1) * double(spans[t].y1 - spans[t].y0 + 1);
        }
        // The loop ends because doubling the side shrinks the grid towards a single bucket, where
        // a triangle adds at most one entry.
        if (entries <= bucketEntriesPerTriangle * double(count) || (bucketColumns_ == 1 && bucketRows_ == 1))
            break;
        bucketSide_ *= 2;
    }
    // Counting sort: each bucket's triangles in index order.
    bucketStarts_.assign(bucketColumns_ * bucketRows_ + 1, 0);
    const auto forEachBucket = [this, &spans](std::size_t t, const auto& visit) {
        const BucketSpan& span = spans[t];
        if (span.empty) return;
        for (std::size_t y = span.y0; y <= span.y1; ++y) {
            for (std::size_t x = span.x0; x <= span.x1; ++x) visit(y * bucketColumns_ + x);
        }
    };
    // Counts go one place to the right, so that the running sum turns them into start offsets:
    // counts 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5. The last value is the total
    // number of entries.
    for (std::size_t t = 0; t < count; ++t)
        forEachBucket(t, [this](std::size_t b) { ++bucketStarts_[b + 1]; });
    for (std::size_t b = 1; b < bucketStarts_.size(); ++b) bucketStarts_[b] += bucketStarts_[b - 1];
    bucketTriangles_.resize(bucketStarts_.back());
    // A write cursor for each bucket, copied so that bucketStarts_ itself stays intact for
    // lookups. Visiting triangles in ascending order keeps each list sorted, which triangleAt
    // relies on.
    std::vector<std::size_t> filled(bucketStarts_.begin(), bucketStarts_.end() - 1);
    for (std::size_t t = 0; t < count; ++t) {
        forEachBucket(t,
                      [&](std::size_t b) { bucketTriangles_[filled[b]++] = static_cast<std::uint32_t>(t); });
    }
}

// The casts cut off the fraction, which equals rounding down because offsets inside the bounds are
// not negative. With bounds starting at (-2, -1) and a width of 5, the point (0.5, 1.9) has row 2
// and column 2, hence cell 2 * 5 + 2 = 12.
std::size_t MeshGroup::gridCell(const omath::vec2& point) const {
    const auto row = static_cast<std::size_t>(static_cast<double>(point.y()) - gridBounds_.y());
    const auto column = static_cast<std::size_t>(static_cast<double>(point.x()) - gridBounds_.x());
    return row * static_cast<std::size_t>(gridWidth_) + column;
}

const MeshGroupTriangle* MeshGroup::triangleAt(const omath::vec2& c) const {
    // A filled dense grid takes precedence over buckets, so at most one of the two may hold data;
    // resetTriangleData clears both before a build.
    if (!triangleLookup_.empty()) {
        const std::size_t cell = gridCell(c);
        const std::uint16_t triangle = cell < triangleLookup_.size() ? triangleLookup_[cell] : 0;
        return triangle != 0 ? &triangles_[triangle - 1u] : nullptr;
    }
    if (bucketStarts_.empty()) return nullptr;
    // The integer point the dense grid would read, and the last triangle
    // holding it as the dense grid's fill would have found it.
    const double column = std::floor(static_cast<double>(c.x()) - gridBounds_.x());
    const double row = std::floor(static_cast<double>(c.y()) - gridBounds_.y());
    const omath::vec2 point(static_cast<float>(gridBounds_.x() + column),
                            static_cast<float>(gridBounds_.y() + row));
    // Needs no lower clamp, unlike bucketSpan: mapPoint lets through only points inside the grid
    // bounds, so the offsets are not negative.
    const auto bucket = [this](double offset, std::size_t buckets) {
        return std::min(static_cast<std::size_t>(offset / bucketSide_), buckets - 1);
    };
    const std::size_t b = bucket(row, bucketRows_) * bucketColumns_ + bucket(column, bucketColumns_);
    // Walks the bucket from its end, so the highest triangle index wins, just as later triangles
    // overwrite earlier ones in the dense grid.
    for (std::size_t i = bucketStarts_[b + 1]; i > bucketStarts_[b]; --i) {
        const std::uint32_t t = bucketTriangles_[i - 1];
        const auto [p0, p1, p2] = restCorners(t);
        const omath::vec4 box = triangleBounds(p0, p1, p2);
        // The dense fill tests only points within a triangle's box. Applying the same limit here
        // keeps both lookups in agreement on borderline points.
        const bool inBox =
            box.x() <= point.x() && point.x() <= box.z() && box.y() <= point.y() && point.y() <= box.w();
        if (inBox && pointInTriangle(point, p0, p1, p2)) return &triangles_[t];
    }
    return nullptr;
}

omath::vec2 MeshGroup::mapPoint(const omath::vec2& c) const {
    const omath::vec4& grid = gridBounds_;
    // The maximum x and y count as outside; NaN fails every comparison.
    const bool inside = grid.x() <= c.x() && c.x() < grid.z() && grid.y() <= c.y() && c.y() < grid.w();
    if (!inside) return c;
    const MeshGroupTriangle* triangle = triangleAt(c);
    if (triangle == nullptr) return c;
    // The lookup uses the rounded-down point, but the matrix is applied to the exact one, so
    // positions between integer points move continuously within a triangle.
    const omath::vec3 moved = triangle->transformMatrix * omath::vec3(c.x(), c.y(), 1);
    return omath::vec2(moved.x(), moved.y());
}

// Leaves `deformation_` untouched and returns an empty result while the maps are out of date or
// when the two spans differ in length, since both are indexed together.
FilterResult MeshGroup::filterChildVertices(std::span<const omath::vec2> vertices,
                                            std::span<omath::vec2> deformation_,
                                            const omath::mat4& world) const {
    if (!precalculated_ || vertices.size() != deformation_.size()) return {};
    const omath::mat4 toGroup = inverseMatrix_ * world;
    FilterResult result{true, std::nullopt};
    if (dynamicDeformation_) {
        // Shifts go back into the node's space without its translation.
        omath::mat4 back = omath::mat4Inverse(toGroup);
        // A shift is a difference of two points, so only the linear part may act on it. If toGroup
        // scales by 2, a shift of (4, 0) in the group becomes (2, 0) in the node; with the
        // translation left in, the node's offset would be added to each vertex as well.
        back(0, 3) = 0;
        back(1, 3) = 0;
        back(2, 3) = 0;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const omath::vec2 c = transformPoint(toGroup, vertices[i] + deformation_[i]);
            // A vertex outside the mesh comes back from mapPoint unchanged, so its shift is zero
            // and it keeps its own deformation.
            deformation_[i] += transformPoint(back, mapPoint(c) - c);
        }
        return result;
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // Overwrites the incoming deformation, so that vertex plus offset is a position in the
        // group's space. If toGroup adds (10, 0) and the triangle moves the point by (0, 2), the
        // vertex (1, 0) gets the offset (10, 2) and lands on (11, 2). This is why the group's
        // matrix must go with the result.
        deformation_[i] = mapPoint(transformPoint(toGroup, vertices[i])) - vertices[i];
    }
    result.matrix = forwardMatrix_;
    return result;
}

// Goes into the group's space, through the deformed triangle and back with the full inverse,
// translation included, because a position and not a shift is returned.
omath::vec2 MeshGroup::followGroup(const omath::vec2& point, const omath::mat4& world) const {
    const omath::mat4 toGroup = inverseMatrix_ * world;
    return transformPoint(omath::mat4Inverse(toGroup), mapPoint(transformPoint(toGroup, point)));
}

void MeshGroup::setupChild(Node& child) {
    if (!mesh.indices.empty()) installChildFilters(child);
}

// Sets both hook slots in every case, so a hook from an earlier mode or flag value does not remain
// beside the new one and move the node twice.
void MeshGroup::installChildFilters(Node& child) {
    const bool isDrawable = dynamic_cast<const Drawable*>(&child) != nullptr;
    const bool isGroup = dynamic_cast<const MeshGroup*>(&child) != nullptr;
    if (translateChildren_ || isDrawable) {
        // A hook left on a node that was moved away without reparent does
        // nothing once the group is gone.
        FilterHook hook = [target = NodeRef<const MeshGroup>(this)](
                              std::span<const omath::vec2> vertices, std::span<omath::vec2> offsets,
                              const omath::mat4& world) -> FilterResult {
            const MeshGroup* group = target.get();
            if (group == nullptr) return {};
            return group->filterChildVertices(vertices, offsets, world);
        };
        // Dynamic mode adds the group's shift to the drawable's own deformation, so its hook goes
        // in the post slot. Static mode replaces that deformation and uses the pre slot, as do
        // nodes that are not drawables in either mode.
        if (isDrawable && dynamicDeformation_) {
            child.preProcessFilter = nullptr;
            child.postProcessFilter = std::move(hook);
        } else {
            child.preProcessFilter = std::move(hook);
            child.postProcessFilter = nullptr;
        }
    } else {
        child.preProcessFilter = nullptr;
        child.postProcessFilter = nullptr;
    }
    // Nested groups carry their own subtree; plain nodes move their subtree
    // through their transform.
    if ((isDrawable && !isGroup) || isPropagatingComposite(child)) {
        for (const auto& grandchild : child.children()) installChildFilters(*grandchild);
    }
}

void MeshGroup::rebuffer(MeshData data) {
    Drawable::rebuffer(std::move(data));
    // Maps of another mesh would read its triangles out of this one's indices.
    resetTriangleData();
}

// The mode decides which hook slot is used, so clearing the flag makes the next update reinstall
// the hooks through buildTriangleMaps. Until then the old hooks return without changing anything.
void MeshGroup::setDynamicDeformation(bool value) {
    if (value == dynamicDeformation_) return;
    dynamicDeformation_ = value;
    precalculated_ = false;
}

// The maps do not depend on this flag, so only the hooks are renewed; turning it off clears them
// from nodes that are not drawables.
void MeshGroup::setTranslateChildren(bool value) {
    translateChildren_ = value;
    for (const auto& child : children()) setupChild(*child);
}

// gridBounds_ keeps its old value, which does no harm: with both lookups empty triangleAt finds
// nothing, and the next build sets the bounds again.
void MeshGroup::resetTriangleData() {
    precalculated_ = false;
    triangleLookup_.clear();
    triangles_.clear();
    gridWidth_ = 0;
    bucketStarts_.clear();
    bucketTriangles_.clear();
}

void MeshGroup::transferDeformsToChildren(std::span<const std::unique_ptr<Parameter>> parameters) {
    if (dynamicDeformation_ || mesh.indices.empty()) return;
    if (!precalculated_) buildTriangleMaps();
    // May run without a preceding update, so the matrices that followGroup depends on are computed
    // here.
    updateMatrices();
    transformedVertices_.resize(mesh.vertices.size());
    for (const auto& parameter : parameters) {
        auto* binding = dynamic_cast<DeformationParameterBinding*>(
            parameter->getBinding(*this, DeformationParameterBinding::targetNameDeform));
        if (binding == nullptr) continue;
        for (std::uint32_t x = 0; x < parameter->axisPointCount(0); ++x) {
            for (std::uint32_t y = 0; y < parameter->axisPointCount(1); ++y) {
                const Deformation& offsets = binding->valueAt(omath::vec2u(x, y));
                // Checked before the loop below, which reads one offset by index for each mesh
                // vertex.
                json::raiseIf(deformationProblem(offsets));
                for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
                    transformedVertices_[i] = mesh.vertices[i] + offsets.offsets[i];
                }
                computeTransformMatrices();
                // transferTo reads the triangle matrices just computed for this keypoint, so the
                // descendants have to be handled before the next keypoint overwrites them.
                for (const auto& child : children()) transferTo(*child, *parameter, omath::vec2u(x, y));
            }
        }
        // Removed only after all keypoints have been read; `binding` must not be used past this
        // point.
        static_cast<void>(parameter->removeBinding(*binding));
    }
    // Comes last because rebuffer discards the maps the transfer was using. With no indices left
    // update does not rebuild them, so hooks still installed on the descendants find
    // precalculated_ false and do nothing, and the baked motion is not applied a second time.
    MeshData emptied = mesh;
    emptied.vertices.clear();
    emptied.uvs.clear();
    emptied.indices.clear();
    rebuffer(std::move(emptied));
    translateChildren_ = false;
}

// Handles one keypoint for one node and then its subtree. Drawables get vertex offsets, other
// nodes get a translation if translateChildren_ is set, and a propagating composite gets no
// binding here and is only passed through to its children.
void MeshGroup::transferTo(Node& node, Parameter& parameter, omath::vec2u point) {
    if (auto* drawable = dynamic_cast<Drawable*>(&node)) {
        auto& binding = dynamic_cast<DeformationParameterBinding&>(parameter.getOrAddBinding(
            *drawable, std::string(DeformationParameterBinding::targetNameDeform), false));
        const omath::mat4 world = drawable->computeWorldTransform().matrix;
        const std::vector<omath::vec2>& vertices = drawable->vertices();
        Deformation& value = binding.valueAt(point);
        value.offsets.resize(vertices.size());
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            // Measured from the rest vertices and assigned, not added: a deformation the drawable
            // already had at this keypoint is replaced, matching what the static filter does each
            // frame.
            value.offsets[i] = followGroup(vertices[i], world) - vertices[i];
        }
        binding.isSetRef()[point.x()][point.y()] = true;
        if (dynamic_cast<MeshGroup*>(drawable) != nullptr) return;
    } else if (!isPropagatingComposite(node)) {
        // Neither this node nor anything below it is baked in this case, just as
        // installChildFilters does not descend through a plain node.
        if (!translateChildren_) return;
        // A node's translation is expressed in its parent's space, so the parent's world matrix is
        // the one that places it.
        const omath::mat4 parentWorld =
            node.parent() != nullptr ? node.parent()->computeWorldTransform().matrix : omath::mat4Identity();
        const omath::vec2 position(node.localTransform.translation.x(), node.localTransform.translation.y());
        const omath::vec2 shift = followGroup(position, parentWorld) - position;
        const std::pair<const char*, float> moves[] = {{"transform.t.x", shift.x()},
                                                       {"transform.t.y", shift.y()}};
        for (const auto& [targetName, moved] : moves) {
            auto& translation =
                dynamic_cast<ValueParameterBinding&>(parameter.getOrAddBinding(node, targetName, false));
            // Added to the existing value, unlike the vertex offsets above, so a translation the
            // parameter already gave the node at this keypoint is kept.
            translation.valueAt(point) += moved;
            translation.isSetRef()[point.x()][point.y()] = true;
        }
        return;
    }
    for (const auto& child : node.children()) transferTo(*child, parameter, point);
}

}  // namespace ombrel
