// MeshGroup: an invisible triangle mesh that carries its deformation over to
// the nodes below it. Every vertex of a descendant drawable (and, with
// translateChildren, the position of a descendant node) moves as if glued to
// the group's triangle it lies in. The group keeps, for each rest triangle,
// the affine map from mesh points to the triangle's edge coordinates, and a
// grid from the integer points of the mesh area to the triangle holding each;
// every frame it combines them with the deformed triangles, and the filter
// hooks it installs on its descendants move their vertices.
//
// Two modes: static (the default) re-expresses descendants in the group's
// space, replacing their own deformation and drawing them with the group's
// matrix; dynamic keeps their own deformation and adds the group's shift.
// The group draws nothing and covers nothing as a mask source. Type name
// "MeshGroup". Needs a current GL context. Depends on the drawable, the
// parameter bindings and the triangle helpers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/nodes/drawable.hpp"

namespace ombrel {

class Parameter;

// One triangle of the group's mesh, per index triple.
struct MeshGroupTriangle {
    // Maps a rest-mesh point (x, y, 1) to (u, v, 1) with
    // p = p0 + u (p1 - p0) + v (p2 - p0).
    omath::mat3 offsetMatrix;
    // Maps a rest-mesh point to its place in the deformed triangle of this frame.
    omath::mat3 transformMatrix;
};

class MeshGroup : public Drawable {
  public:
    static constexpr std::string_view typeName = "MeshGroup";

    MeshGroup();
    ~MeshGroup() override;

    std::string_view typeId() const noexcept override { return typeName; }

    // The drawable's keys, then "dynamic_deformation" and "translate_children".
    void serializeSelf(json::Writer& writer, bool recursive) const override;
    // The drawable's keys, then the two flags. Without "translate_children"
    // the flag is false (a group made in code starts with true).
    json::Status deserialize(json::Value value) override;

    // Its own deformation first; then, with a mesh of triangles, the maps
    // (built when needed) and this frame's deformed triangles and matrices;
    // then the children, which run the filters.
    void update() override;
    // With a mesh of triangles, installs the filters on `child` and below it.
    void setupChild(Node& child) override;
    void drawAsMask(bool dodge) override { static_cast<void>(dodge); }
    void drawSelfDirect(bool asMask) override { static_cast<void>(asMask); }
    // The drawable's rebuffer; the maps are built again for the new mesh.
    void rebuffer(MeshData data) override;

    // The filter hook of the descendants: moves `vertices` (plus
    // `deformation` in dynamic mode) from the node's space (`world`) through
    // the group's deformed triangles, the result written over `deformation`.
    // Nothing replaced before the maps are built.
    FilterResult filterChildVertices(std::span<const omath::vec2> vertices,
                                     std::span<omath::vec2> deformation, const omath::mat4& world) const;
    // The edge-coordinate map of every triangle and the lookup grid; then the
    // filters on the children. Nothing for a mesh without triangles. A mesh
    // whose grid of integer points would be large for its triangle count (or
    // that has 65535 triangles or more) gets buckets of triangles instead,
    // which find the same triangle for every point.
    void buildTriangleMaps();
    // Bakes the group's deformation bindings into its descendants: each of
    // `parameters` that deforms the group gives the descendants bindings
    // reproducing, at every keypoint, what the group does to them there; the
    // group's binding is removed and its mesh emptied. Nothing in dynamic
    // mode or without triangles.
    void transferDeformsToChildren(std::span<const std::unique_ptr<Parameter>> parameters);

    bool dynamicDeformation() const noexcept { return dynamicDeformation_; }
    // A change means the maps are built again.
    void setDynamicDeformation(bool value);
    bool translateChildren() const noexcept { return translateChildren_; }
    // Installs the filters on the children again.
    void setTranslateChildren(bool value);
    // The maps are emptied and built again at the next update.
    void resetTriangleData();

    bool precalculated() const noexcept { return precalculated_; }
    // (floor min x, floor min y, ceil max x, ceil max y) of the rest vertices.
    const omath::vec4& gridBounds() const noexcept { return gridBounds_; }
    // Row-major over gridBounds, one cell per integer point: 1 + the index of
    // the (last) triangle holding that point, 0 for none. Empty when the
    // group uses buckets.
    const std::vector<std::uint16_t>& triangleLookup() const noexcept { return triangleLookup_; }
    const std::vector<MeshGroupTriangle>& triangles() const noexcept { return triangles_; }
    const std::vector<omath::vec2>& transformedVertices() const noexcept { return transformedVertices_; }
    const omath::mat4& forwardMatrix() const noexcept { return forwardMatrix_; }

  private:
    // The filters of `child`, and of its subtree as far as the group reaches.
    void installChildFilters(Node& child);
    // Each triangle's transformMatrix from transformedVertices.
    void computeTransformMatrices();
    void updateMatrices();
    // The buckets one triangle's box covers; empty for a box without integer points.
    struct BucketSpan {
        std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty = true;
    };

    // The rest positions of triangle t's corners.
    std::array<omath::vec2, 3> restCorners(std::size_t t) const;
    void fillDenseGrid(double width, double height);
    void fillBuckets(double width, double height);
    BucketSpan bucketSpan(std::size_t t) const;
    // The lookup cell of a point inside the grid bounds.
    std::size_t gridCell(const omath::vec2& point) const;
    // The last triangle holding the integer point at or below `c` (inside
    // the grid bounds), or null.
    const MeshGroupTriangle* triangleAt(const omath::vec2& c) const;
    // A point `c` of the group's space moved with the triangle it lies in.
    omath::vec2 mapPoint(const omath::vec2& c) const;
    // The place in its own space of a point (in the node space whose world
    // matrix is `world`) moved with the group.
    omath::vec2 followGroup(const omath::vec2& point, const omath::mat4& world) const;
    void transferTo(Node& node, Parameter& parameter, omath::vec2u point);

    std::vector<std::uint16_t> triangleLookup_;
    omath::vec4 gridBounds_;
    int gridWidth_ = 0;
    // Buckets of bucketSide_ by bucketSide_ integer points, row-major; the
    // triangles of bucket b, in index order, are
    // bucketTriangles_[bucketStarts_[b] .. bucketStarts_[b + 1]).
    double bucketSide_ = 1;
    std::size_t bucketColumns_ = 0;
    std::size_t bucketRows_ = 0;
    std::vector<std::size_t> bucketStarts_;
    std::vector<std::uint32_t> bucketTriangles_;
    std::vector<MeshGroupTriangle> triangles_;
    std::vector<omath::vec2> transformedVertices_;
    omath::mat4 forwardMatrix_;
    omath::mat4 inverseMatrix_;
    bool translateChildren_ = true;
    bool precalculated_ = false;
    bool dynamicDeformation_ = false;
};

}  // namespace ombrel
