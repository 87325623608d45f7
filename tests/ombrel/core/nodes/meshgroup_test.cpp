#include "ombrel/core/nodes/meshgroup.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ombrel/core/nodes/composite.hpp"
#include "ombrel/core/param/binding_kinds.hpp"
#include "support/needs.hpp"
#include "support/puppet_mesh_node.hpp"
#include "support/puppet_render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using omath::vec2;
using omath::vec2u;
using ombrel::MeshData;
using ombrel::MeshGroup;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::Puppet;
using testing_support::MeshNode;

MeshData meshOf(std::vector<vec2> vertices, std::vector<std::uint16_t> indices = {}) {
    MeshData mesh;
    mesh.vertices = std::move(vertices);
    mesh.indices = std::move(indices);
    return mesh;
}

const std::vector<vec2> restTriangle = {{0, 0}, {10, 0}, {0, 10}};
// The group's deformation at "Bend" = 1: the corner at (10, 0) goes to
// (20, 4), the one at (0, 10) to (-2, 16).
const std::vector<vec2> bent = {{0, 0}, {10, 4}, {-2, 6}};

// Where a point of the rest triangle goes when its corners move by
// `offsets`: it keeps its edge coordinates (u along the first edge, v
// along the second; both edges are 10 long).
vec2 glued(vec2 p, const std::vector<vec2>& offsets, float amount = 1) {
    const float u = p.x() / 10;
    const float v = p.y() / 10;
    return p + (offsets[0] * (1 - u - v) + offsets[1] * u + offsets[2] * v) * amount;
}

// Where the drawing puts a drawable's vertex, in the puppet's space.
vec2 drawnAt(ombrel::Drawable& drawable, std::size_t i) {
    const vec2 p = drawable.vertices()[i] + drawable.deformation[i];
    const omath::vec4 world = drawable.worldMatrix() * omath::vec4(p.x(), p.y(), 0, 1);
    return vec2(world.x(), world.y());
}

testing::AssertionResult near(vec2 actual, vec2 expected) {
    if (std::abs(actual.x() - expected.x()) <= 1e-4f && std::abs(actual.y() - expected.y()) <= 1e-4f) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << actual << " is not " << expected;
}

// A puppet with a mesh group "Group" below the root and a parameter "Bend"
// that deforms it by `bent` at 1.
struct Rig {
    explicit Rig(std::vector<vec2> vertices = restTriangle, std::vector<std::uint16_t> indices = {0, 1, 2},
                 std::vector<vec2> bend = bent)
        : group(Node::create<MeshGroup>(puppet.root())),
          parameter(*puppet.parameters.emplace_back(std::make_unique<Parameter>("Bend", false))) {
        group.name = "Group";
        group.rebuffer(meshOf(std::move(vertices), std::move(indices)));
        auto& binding = dynamic_cast<ombrel::DeformationParameterBinding&>(
            parameter.addBinding(parameter.createBinding(group, "deform", true)));
        binding.setDeformationAt(vec2u(1, 0), std::move(bend));
    }

    MeshNode& child(Node& parent, std::vector<vec2> vertices, omath::vec3 at = {0, 0, 0}) {
        const std::size_t count = vertices.size();
        std::vector<std::uint16_t> indices;
        for (std::size_t i = 0; i + 2 < count; i += 3) {
            indices.insert(indices.end(), {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                                           static_cast<std::uint16_t>(i + 2)});
        }
        MeshNode& node =
            ombrel::Drawable::createWithMesh<MeshNode>(parent, 0, meshOf(std::move(vertices), indices));
        node.localTransform.translation = at;
        return node;
    }

    void frame(float bend) {
        parameter.value = vec2(bend, 0);
        puppet.update();
    }

    Puppet puppet;
    MeshGroup& group;
    Parameter& parameter;
};

class MeshGroupDisplay : public testing_support::PuppetRenderTest {
  protected:
    void SetUp() override {
        PuppetRenderTest::SetUp();
        testing_support::registerMeshNode();
    }
};

TEST_F(MeshGroupDisplay, TheLookupGridHoldsTheTriangleOfEveryIntegerPoint) {
    Rig rig;
    EXPECT_FALSE(rig.group.precalculated());
    rig.frame(0);
    ASSERT_TRUE(rig.group.precalculated());
    EXPECT_EQ(rig.group.gridBounds(), omath::vec4(0, 0, 10, 10));
    ASSERT_EQ(rig.group.triangleLookup().size(), 121u);
    for (int y = 0; y <= 10; ++y) {
        for (int x = 0; x <= 10; ++x) {
            EXPECT_EQ(rig.group.triangleLookup()[static_cast<std::size_t>(y * 11 + x)], x + y <= 10 ? 1 : 0)
                << x << ", " << y;
        }
    }

    // Two triangles sharing the edge from (4, 0) to (0, 4), on fractional
    // bounds: the points on that edge belong to the later triangle.
    Rig square({{0.5f, 0}, {4, 0}, {0, 4}, {4, 3.5f}}, {0, 1, 2, 1, 3, 2}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    square.frame(0);
    EXPECT_EQ(square.group.gridBounds(), omath::vec4(0, 0, 4, 4));
    ASSERT_EQ(square.group.triangles().size(), 2u);
    const auto& lookup = square.group.triangleLookup();
    ASSERT_EQ(lookup.size(), 25u);
    for (int y = 0; y <= 4; ++y) {
        for (int x = 0; x <= 4; ++x) {
            // The first triangle lies above y = 0, left of x + y = 4 and right
            // of 8x + y = 4; the second right of x + y = 4, left of x = 4 and
            // above x + 8y = 32.
            const bool first = y >= 0 && x + y <= 4 && 8 * x + y >= 4;
            const bool second = x <= 4 && x + y >= 4 && x + 8 * y <= 32;
            EXPECT_EQ(lookup[static_cast<std::size_t>(y * 5 + x)], second  ? 2
                                                                   : first ? 1
                                                                           : 0)
                << x << ", " << y;
        }
    }
}

// Static mode: the child's vertices are re-expressed in the group's space,
// its own deformation of the frame replaced, and it is drawn with the
// group's matrix. The group and the child are both moved off the origin.
TEST_F(MeshGroupDisplay, StaticModeGluesChildVerticesToTheirTriangles) {
    Rig rig;
    rig.group.localTransform.translation = omath::vec3(100, 50, 0);
    const vec2 inGroup[] = {{2, 3}, {0, 0}, {5, 5}, {2.5f, 2.5f}, {9, 9}, {10, 0}, {-1, 2}, {4, 10}};
    // The child sits at (1, 2) in the group: its vertices are the points above minus that.
    std::vector<vec2> local;
    for (const vec2& p : inGroup) local.push_back(p - vec2(1, 2));
    local.resize(9, vec2(-1, -2));
    MeshNode& child = rig.child(rig.group, local, {1, 2, 0});
    auto& own = *rig.puppet.parameters.emplace_back(std::make_unique<Parameter>("Own", false));
    auto& ownBinding = dynamic_cast<ombrel::DeformationParameterBinding&>(
        own.addBinding(own.createBinding(child, "deform", true)));
    ownBinding.setDeformationAt(vec2u(1, 0), std::vector<vec2>(9, vec2(3, 3)));
    own.value = vec2(1, 0);

    struct Case {
        const char* what;
        bool moves;
    };
    const Case cases[] = {
        {"inside", true},
        {"at a corner", true},
        {"on the far edge", true},
        {"between integer points", true},
        {"outside the triangle, inside the grid", false},
        {"on the grid's maximum x", false},
        {"left of the grid", false},
        // The lookup cell of (4, 10) is on the maximum y: outside.
        {"on the grid's maximum y", false},
    };
    for (const float amount : {1.0f, 0.5f, 0.0f}) {
        rig.frame(amount);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const vec2 expected = cases[i].moves ? glued(inGroup[i], bent, amount) : inGroup[i];
            EXPECT_TRUE(near(drawnAt(child, i), expected + vec2(100, 50)))
                << cases[i].what << " at " << amount;
        }
    }
    EXPECT_EQ(child.worldMatrix()(0, 3), 100.0f);
}

// Dynamic mode: the child keeps its own deformation and transform and the
// group's shift at the deformed point is added, taken back into the child's
// space (here scaled by 2).
TEST_F(MeshGroupDisplay, DynamicModeAddsTheGroupsShiftToTheChildsOwnDeformation) {
    Rig rig;
    rig.group.setDynamicDeformation(true);
    MeshNode& child = rig.child(rig.group, {{1, 1.5f}, {0.5f, 0.5f}, {4.5f, 4.5f}});
    child.localTransform.scale = vec2(2, 2);
    auto& own = *rig.puppet.parameters.emplace_back(std::make_unique<Parameter>("Own", false));
    auto& ownBinding = dynamic_cast<ombrel::DeformationParameterBinding&>(
        own.addBinding(own.createBinding(child, "deform", true)));
    ownBinding.setDeformationAt(vec2u(1, 0), {vec2(0.5f, 0), vec2(0, 0), vec2(0, 0)});
    own.value = vec2(1, 0);
    rig.frame(1);
    // (1, 1.5) + (0.5, 0) is (3, 3) in the group; (0.5, 0.5) is (1, 1); (4.5, 4.5)
    // is (9, 9), in no triangle.
    EXPECT_TRUE(near(drawnAt(child, 0), glued(vec2(3, 3), bent)));
    EXPECT_TRUE(near(drawnAt(child, 1), glued(vec2(1, 1), bent)));
    EXPECT_TRUE(near(drawnAt(child, 2), vec2(9, 9)));
    EXPECT_FALSE(child.matrixOverride.has_value());
    EXPECT_TRUE(near(child.deformation[0], vec2(0.5f, 0) + (glued(vec2(3, 3), bent) - vec2(3, 3)) / 2));

    // Back to static mode: the maps are built again and the filters with them.
    rig.group.setDynamicDeformation(false);
    EXPECT_FALSE(rig.group.precalculated());
    rig.frame(1);
    EXPECT_TRUE(near(drawnAt(child, 0), glued(vec2(2, 3), bent)));
    EXPECT_TRUE(child.matrixOverride.has_value());
}

TEST_F(MeshGroupDisplay, NodesThatAreNotDrawablesMoveWhenTranslateChildrenIsSet) {
    Rig rig;
    Node& holder = Node::create<Node>(rig.group);
    holder.localTransform.translation = omath::vec3(2, 3, 0);
    MeshNode& below = rig.child(holder, {{0, 0}, {1, 0}, {0, 1}});
    rig.frame(1);
    const vec2 moved = glued(vec2(2, 3), bent);
    const omath::vec3 at = holder.computeWorldTransform().translation;
    EXPECT_TRUE(near(vec2(at.x(), at.y()), moved));
    // The node's subtree follows through the transform, not through a filter.
    EXPECT_FALSE(below.preProcessFilter);
    EXPECT_TRUE(near(drawnAt(below, 1), moved + vec2(1, 0)));

    rig.group.setTranslateChildren(false);
    EXPECT_FALSE(holder.preProcessFilter);
    rig.frame(1);
    EXPECT_EQ(holder.computeWorldTransform().translation, omath::vec3(2, 3, 0));
}

TEST_F(MeshGroupDisplay, FiltersReachThroughDrawablesAndPropagatingCompositesOnly) {
    Rig rig;
    rig.group.localTransform.translation = omath::vec3(100, 0, 0);
    const auto named = [](Node& node, const char* name) -> Node& {
        node.name = name;
        return node;
    };
    MeshNode& part = rig.child(rig.group, {{1, 1}, {2, 1}, {1, 2}}, {5, 0, 0});
    Node& partChild = named(rig.child(part, {{1, 1}, {2, 1}, {1, 2}}), "part child");
    Node& plain = named(Node::create<Node>(rig.group), "plain");
    Node& plainChild = named(rig.child(plain, {{1, 1}, {2, 1}, {1, 2}}), "plain child");
    auto& nested = Node::create<MeshGroup>(rig.group);
    Node& nestedChild = named(rig.child(nested, {{1, 1}, {2, 1}, {1, 2}}), "nested group's child");
    auto& spreading = Node::create<ombrel::Composite>(rig.group);
    Node& spreadingChild =
        named(rig.child(spreading, {{1, 1}, {2, 1}, {1, 2}}), "propagating composite's child");
    auto& closed = Node::create<ombrel::Composite>(rig.group);
    closed.propagateMeshGroup = false;
    Node& closedChild = named(rig.child(closed, {{1, 1}, {2, 1}, {1, 2}}), "closed composite's child");
    rig.frame(1);

    for (Node* reached : {static_cast<Node*>(&part), &partChild, &plain, static_cast<Node*>(&nested),
                          static_cast<Node*>(&spreading), &spreadingChild, static_cast<Node*>(&closed)}) {
        EXPECT_TRUE(reached->preProcessFilter) << reached->name;
        EXPECT_FALSE(reached->postProcessFilter) << reached->name;
    }
    for (Node* left : {&plainChild, &nestedChild, &closedChild}) {
        EXPECT_FALSE(left->preProcessFilter || left->postProcessFilter) << left->name;
    }
    EXPECT_TRUE(
        near(drawnAt(dynamic_cast<MeshNode&>(spreadingChild), 0), glued(vec2(1, 1), bent) + vec2(100, 0)));
    EXPECT_TRUE(near(drawnAt(dynamic_cast<MeshNode&>(closedChild), 0), vec2(101, 1)));

    // Moving a node out of the group takes its filters away, and the group's
    // matrix with them; moving it back puts them on again.
    part.reparent(rig.puppet.root(), Node::append);
    EXPECT_FALSE(part.preProcessFilter || partChild.preProcessFilter);
    rig.frame(1);
    EXPECT_TRUE(near(drawnAt(part, 0), vec2(106, 1)));
    part.reparent(rig.group, Node::append);
    EXPECT_TRUE(part.preProcessFilter && partChild.preProcessFilter);

    // In dynamic mode drawables take the post-filter slot.
    rig.group.setDynamicDeformation(true);
    rig.frame(1);
    EXPECT_TRUE(part.postProcessFilter && !part.preProcessFilter);
    EXPECT_TRUE(plain.preProcessFilter && !plain.postProcessFilter);
}

// A group in dynamic mode nested in another one follows its parent: its
// triangles are deformed by the parent before they move their own children.
TEST_F(MeshGroupDisplay, ANestedGroupInDynamicModeFollowsItsParent) {
    Rig rig;
    rig.group.setDynamicDeformation(true);
    auto& nested = Node::create<MeshGroup>(rig.group);
    // Inside the outer triangle: a corner on its grid's maximum x or y would stay.
    nested.rebuffer(meshOf({{1, 1}, {6, 1}, {1, 6}}, {0, 1, 2}));
    nested.setDynamicDeformation(true);
    MeshNode& child = rig.child(nested, {{2, 3}, {1.5f, 1.5f}, {4, 1}});
    rig.frame(1);
    EXPECT_TRUE(near(nested.transformedVertices()[1], glued(vec2(6, 1), bent)));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(near(drawnAt(child, i), glued(child.vertices()[i], bent))) << i;
    }
}

TEST_F(MeshGroupDisplay, AGroupWithoutTrianglesLeavesItsChildrenAlone) {
    Rig rig(restTriangle, {});
    MeshNode& child = rig.child(rig.group, {{2, 3}, {1, 1}, {0, 0}});
    Node& plain = Node::create<Node>(rig.group);
    plain.localTransform.translation = omath::vec3(2, 3, 0);
    rig.frame(1);
    EXPECT_FALSE(rig.group.precalculated());
    EXPECT_FALSE(child.preProcessFilter || child.postProcessFilter || plain.preProcessFilter);
    EXPECT_TRUE(near(drawnAt(child, 0), vec2(2, 3)));
    EXPECT_EQ(plain.computeWorldTransform().translation, omath::vec3(2, 3, 0));
}

// The maps follow the mesh: after a rebuffer, in either mode, they are built
// for the new triangles (those of the old mesh would be read out of the new
// index list).
TEST_F(MeshGroupDisplay, RebufferBuildsTheMapsForTheNewMesh) {
    Rig rig({{0, 0}, {10, 0}, {0, 10}, {10, 10}}, {0, 1, 2, 1, 3, 2}, {{0, 0}, {10, 4}, {-2, 6}, {0, 0}});
    MeshNode& child = rig.child(rig.group, {{2, 3}, {1, 1}, {0, 0}});
    rig.frame(1);
    ASSERT_EQ(rig.group.triangles().size(), 2u);
    rig.group.rebuffer(meshOf({{0, 0}, {10, 0}, {0, 10}}, {0, 1, 2}));
    EXPECT_FALSE(rig.group.precalculated());
    auto& deform =
        dynamic_cast<ombrel::DeformationParameterBinding&>(*rig.parameter.getBinding(rig.group, "deform"));
    deform.setDeformationAt(vec2u(1, 0), bent);
    deform.setDeformationAt(vec2u(0, 0), {{0, 0}, {0, 0}, {0, 0}});
    rig.frame(1);
    EXPECT_EQ(rig.group.triangles().size(), 1u);
    EXPECT_EQ(rig.group.triangleLookup().size(), 121u);
    EXPECT_TRUE(near(drawnAt(child, 0), glued(vec2(2, 3), bent)));
}

// A mesh spanning a large area, or with more triangles than a 16-bit grid
// cell tells apart, gets buckets of triangles instead of a grid of every
// integer point: it loads, and every point finds the triangle the grid
// would have given it.
TEST_F(MeshGroupDisplay, MeshesOfAnyAreaOrTriangleCountFindTheTriangleTheGridWould) {
    // Two triangles sharing the diagonal; the second mesh only adds a vertex
    // far away that no triangle uses, which makes its area large.
    const std::vector<vec2> square = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    const std::vector<std::uint16_t> halves = {0, 1, 2, 1, 3, 2};
    const std::vector<vec2> bend = {{0, 0}, {3, 1}, {-2, 4}, {5, 5}};
    std::vector<vec2> wideVertices = square;
    wideVertices.emplace_back(100000, 100000);
    std::vector<vec2> wideBend = bend;
    wideBend.emplace_back(0, 0);
    Rig small(square, halves, bend);
    Rig wide(wideVertices, halves, wideBend);
    // Points inside, on the shared edge, on the lower borders, between
    // integers and outside. (The small grid's maximum x and y, 10, count as
    // outside it but lie inside the wide one.)
    std::vector<vec2> points;
    for (float y = -1; y < 10; y += 0.5f) {
        for (float x = -1; x < 10; x += 0.5f) points.emplace_back(x, y);
    }
    while (points.size() % 3 != 0) points.emplace_back(4.25f, 5.75f);
    MeshNode& smallChild = small.child(small.group, points);
    MeshNode& wideChild = wide.child(wide.group, points);
    small.frame(1);
    wide.frame(1);
    EXPECT_FALSE(small.group.triangleLookup().empty());
    EXPECT_TRUE(wide.group.triangleLookup().empty());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(drawnAt(wideChild, i)),
                  std::bit_cast<std::uint64_t>(drawnAt(smallChild, i)))
            << points[i];
    }

    const std::vector<vec2> shift(3, vec2(5, 0));
    Rig huge({{0, 0}, {100000, 0}, {0, 100000}}, {0, 1, 2}, shift);
    MeshNode& hugeChild = huge.child(huge.group, {{2, 3}, {99990, 2}, {60000, 60000}});
    huge.frame(1);
    EXPECT_TRUE(near(drawnAt(hugeChild, 0), vec2(7, 3)));
    EXPECT_TRUE(near(drawnAt(hugeChild, 1), vec2(99995, 2)));
    EXPECT_TRUE(near(drawnAt(hugeChild, 2), vec2(60000, 60000)));

    // 65535 triangles folded onto one corner, then the real one, last.
    std::vector<std::uint16_t> many(3 * 65535, 0);
    many.insert(many.end(), {0, 1, 2});
    Rig crowded(restTriangle, many, shift);
    MeshNode& crowdedChild = crowded.child(crowded.group, {{2, 3}, {0, 0}, {9, 9}});
    crowded.frame(1);
    EXPECT_EQ(crowded.group.triangles().size(), 65536u);
    EXPECT_TRUE(near(drawnAt(crowdedChild, 0), vec2(7, 3)));
    EXPECT_TRUE(near(drawnAt(crowdedChild, 1), vec2(5, 0)));
    EXPECT_TRUE(near(drawnAt(crowdedChild, 2), vec2(9, 9)));

    // Without a single finite vertex the grid is empty and nothing moves.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Rig unset({{nan, nan}, {nan, nan}, {nan, nan}}, {0, 1, 2}, {{0, 0}, {0, 0}, {0, 0}});
    MeshNode& child = unset.child(unset.group, {{2, 3}, {1, 1}, {0, 0}});
    EXPECT_NO_THROW(unset.frame(0));
    EXPECT_TRUE(unset.group.triangleLookup().empty());
    EXPECT_TRUE(near(drawnAt(child, 0), vec2(2, 3)));
}

TEST_F(MeshGroupDisplay, ReadsAndWritesItsFlags) {
    const auto model = [](const std::string& flags) {
        return R"({"meta":{"name":"g","version":"1"},"nodes":{"uuid":1,"name":"Root","type":"Node",)"
               R"("enabled":true,"zsort":0,"children":[{"uuid":5,"name":"G","type":"MeshGroup",)"
               R"("enabled":true,"zsort":0,"mesh":{"verts":[0,0,10,0,0,10],"indices":[0,1,2]})" +
               flags + "}]}}";
    };
    const auto group = [](Puppet& puppet) -> MeshGroup& {
        return dynamic_cast<MeshGroup&>(puppet.root().child(0));
    };

    auto dynamicOnly =
        ombrel::readPuppetFile(testing_support::puppetFile(model(R"(,"dynamic_deformation":true)"), {}));
    EXPECT_TRUE(group(*dynamicOnly).dynamicDeformation());
    // Read without the key the flag is off, though a group made in code has it on.
    EXPECT_FALSE(group(*dynamicOnly).translateChildren());
    EXPECT_TRUE(MeshGroup().translateChildren());

    auto both = ombrel::readPuppetFile(
        testing_support::puppetFile(model(R"(,"translate_children":true,"dynamic_deformation":false)"), {}));
    EXPECT_TRUE(group(*both).translateChildren());
    ombrel::json::Writer writer;
    writer.beginObject();
    group(*both).serializeSelf(writer, true);
    writer.endObject();
    EXPECT_EQ(writer.text(),
              R"({"uuid":5,"name":"G","type":"MeshGroup","enabled":true,"zsort":0,)"
              R"("transform":{"trans":[0,0,0],"rot":[0,0,0],"scale":[1,1]},"lockToRoot":false,)"
              R"("mesh":{"verts":[0,0,10,0,0,10],"indices":[0,1,2],"origin":[0,0],"grid_axes":[]},)"
              R"("dynamic_deformation":false,"translate_children":true})");

    EXPECT_THROW(static_cast<void>(ombrel::readPuppetFile(
                     testing_support::puppetFile(model(R"(,"translate_children":1)"), {}))),
                 ombrel::Error);
}

// Baking the group into its descendants: afterwards the child's own
// bindings put every vertex where the group put it, at the keypoints and
// between them, though the child is placed off the group's origin.
TEST_F(MeshGroupDisplay, TransferringTheDeformationKeepsWhatIsDrawn) {
    Rig rig;
    MeshNode& child = rig.child(rig.group, {{1, 1}, {4, 0}, {-1, 2}}, {1, 2, 0});
    Node& plain = Node::create<Node>(rig.group);
    plain.localTransform.translation = omath::vec3(2, 3, 0);
    const float amounts[] = {0, 0.25f, 1};
    std::vector<std::vector<vec2>> before;
    std::vector<vec2> plainBefore;
    for (const float amount : amounts) {
        rig.frame(amount);
        before.push_back({drawnAt(child, 0), drawnAt(child, 1), drawnAt(child, 2)});
        const omath::vec3 at = plain.computeWorldTransform().translation;
        plainBefore.emplace_back(at.x(), at.y());
    }
    EXPECT_TRUE(near(before[2][0], glued(vec2(2, 3), bent)));

    rig.puppet.applyMeshGroupDeforms();
    EXPECT_EQ(rig.parameter.getBinding(rig.group, "deform"), nullptr);
    EXPECT_TRUE(rig.group.vertices().empty());
    EXPECT_FALSE(rig.group.translateChildren());
    auto* childDeform = rig.parameter.getBinding(child, "deform");
    ASSERT_NE(childDeform, nullptr);
    EXPECT_EQ(childDeform->setCount(), 2u);
    // At the rest keypoint the child keeps its rest shape.
    const auto& rest = dynamic_cast<ombrel::DeformationParameterBinding&>(*childDeform).valueAt(vec2u(0, 0));
    for (const vec2& offset : rest.offsets) EXPECT_TRUE(near(offset, vec2(0, 0)));
    ASSERT_NE(rig.parameter.getBinding(plain, "transform.t.x"), nullptr);

    for (std::size_t k = 0; k < std::size(amounts); ++k) {
        rig.frame(amounts[k]);
        EXPECT_FALSE(child.matrixOverride.has_value());
        for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(near(drawnAt(child, i), before[k][i])) << amounts[k];
        const omath::vec3 at = plain.computeWorldTransform().translation;
        EXPECT_TRUE(near(vec2(at.x(), at.y()), plainBefore[k])) << amounts[k];
    }
}

}  // namespace
