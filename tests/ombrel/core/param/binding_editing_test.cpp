// Editing single keypoints, between bindings, and the grids' shape with the
// axis points.
#include "ombrel/core/param/binding_editing.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/needs.hpp"
#include "support/param_binding.hpp"

namespace {

using omath::vec2u;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::ValueParameterBinding;
using testing_support::failure;
using testing_support::grid;
using testing_support::valueBinding;
using Rows = testing_support::BindingRows;

// A keypoint is either a source, marked set, or filled from the sources around it. Each edit below
// is followed by a read of the whole grid, since changing one source or one flag can change its
// neighbours' values too.
TEST(KeypointEditing, SingleKeypoints) {
    Parameter parameter("P", false);
    parameter.setAxisPoints(0, {0, 0.5f, 1});
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
    EXPECT_EQ(grid(binding), (Rows{{0}, {0}, {0}}));
    binding.setValueAt(vec2u(0, 0), 2);
    binding.setValueAt(vec2u(2, 0), 6);
    // The middle keypoint lies halfway between the two sources, so filling gives (2 + 6) / 2 = 4.
    EXPECT_EQ(grid(binding), (Rows{{2}, {4}, {6}}));
    // A filled keypoint made a source keeps its value.
    binding.markSet(vec2u(1, 0));
    binding.setValueAt(vec2u(2, 0), 10);
    EXPECT_EQ(grid(binding), (Rows{{2}, {4}, {10}}));
    // Resetting writes 0 and leaves the keypoint a source, so no filling replaces the 0. Unsetting
    // it afterwards drops the flag, and the value is filled again as (2 + 10) / 2 = 6.
    binding.resetKeypoint(vec2u(1, 0));
    EXPECT_EQ(grid(binding), (Rows{{2}, {0}, {10}}));
    EXPECT_TRUE(binding.isSetAt(vec2u(1, 0)));
    binding.unsetKeypoint(vec2u(1, 0));
    EXPECT_EQ(grid(binding), (Rows{{2}, {6}, {10}}));
    // transform.t.x flips its sign along axis 0 only.
    binding.scaleKeypoint(vec2u(0, 0), 1, -2);
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)), 4);
    // Along axis 1 the factor -2 counted by its size alone, 2 * 2 = 4. Along axis 0 the sign
    // counts as well, giving -4.
    binding.scaleKeypoint(vec2u(0, 0), 0, -1);
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)), -4);
    // Mirroring samples the mirrored position, then flips.
    binding.mirrorKeypoint(vec2u(0, 0), 0);
    // The position opposite keypoint 0 is keypoint 2, which holds 10; the flip along axis 0 makes
    // it -10.
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)), -10);
    // Both an axis past 1 and a keypoint past the grid must be refused before anything is written,
    // which the snapshot shows.
    const Rows before = grid(binding);
    EXPECT_NE(failure([&] { binding.mirrorKeypoint(vec2u(0, 0), 2); }), "");
    EXPECT_NE(failure([&] { binding.setValueAt(vec2u(3, 0), 1); }), "");
    EXPECT_EQ(grid(binding), before);
}

TEST(KeypointEditing, CopyAndSwapBetweenBindingsOfOneKind) {
    Parameter parameter("P", false);
    Node node;
    ValueParameterBinding& a = valueBinding(parameter, node, "transform.t.x");
    ValueParameterBinding& b = valueBinding(parameter, node, "transform.t.y");
    a.setValueAt(vec2u(0, 0), 5);
    a.copyKeypointTo(vec2u(0, 0), b, vec2u(1, 0));
    // The copied keypoint is the only source in b, so its value spreads over the whole grid.
    EXPECT_EQ(grid(b), (Rows{{5}, {5}}));
    EXPECT_TRUE(b.isSetAt(vec2u(1, 0)));
    a.setValueAt(vec2u(0, 0), 7);
    EXPECT_EQ(b.valueAt(vec2u(1, 0)), 5);
    // The source flag is copied along with the value. Keypoint 1 of a is merely filled, so b loses
    // its only source and its grid falls back to 0.
    a.copyKeypointTo(vec2u(1, 0), b, vec2u(1, 0));
    EXPECT_FALSE(b.isSetAt(vec2u(1, 0)));
    EXPECT_EQ(grid(b), (Rows{{0}, {0}}));

    b.setValueAt(vec2u(1, 0), 3);
    // Both values and flags change places and both grids are refilled, so each lone source, 3 in a
    // and 7 in b, spreads again.
    a.swapKeypointWith(vec2u(0, 0), b, vec2u(1, 0));
    EXPECT_EQ(grid(a), (Rows{{3}, {3}}));
    EXPECT_EQ(grid(b), (Rows{{7}, {7}}));
    EXPECT_TRUE(a.isSetAt(vec2u(0, 0)));
    EXPECT_TRUE(b.isSetAt(vec2u(1, 0)));

    auto deformation = parameter.createBinding(node, "deform", false);
    EXPECT_NE(failure([&] { a.copyKeypointTo(vec2u(0, 0), *deformation, vec2u(0, 0)); }), "");
    EXPECT_NE(failure([&] { a.swapKeypointWith(vec2u(0, 0), *deformation, vec2u(0, 0)); }), "");
    EXPECT_EQ(grid(a), (Rows{{3}, {3}}));
}

TEST(KeypointEditing, AxisPointEditingReshapesTheGrids) {
    Parameter parameter("P", false);
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
    binding.setValueAt(vec2u(0, 0), 0);
    binding.setValueAt(vec2u(1, 0), 2);
    parameter.insertAxisPoint(0, 0.5f);
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(grid(binding), (Rows{{0}, {1}, {2}}));
    // The inserted point gets a filled keypoint, (0 + 2) / 2 = 1, and does not become a source.
    EXPECT_FALSE(binding.isSetAt(vec2u(1, 0)));

    parameter.insertAxisPoint(0, 0.75f);
    binding.setValueAt(vec2u(2, 0), 10);
    // Within its neighbours a point moves alone; past one, its keypoints
    // move with it.
    parameter.moveAxisPoint(0, 2, 0.9f);
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 0.5f, 0.9f, 1}));
    EXPECT_EQ(binding.valueAt(vec2u(2, 0)), 10);
    // Moving 0.5 to 0.95 passes the point at 0.9, so the two change places: the 10 and its set
    // flag go from index 2 to index 1.
    parameter.moveAxisPoint(0, 1, 0.95f);
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 0.9f, 0.95f, 1}));
    EXPECT_EQ(binding.valueAt(vec2u(1, 0)), 10);
    EXPECT_TRUE(binding.isSetAt(vec2u(1, 0)));
    EXPECT_FALSE(binding.isSetAt(vec2u(2, 0)));
    EXPECT_NE(failure([&] { parameter.moveAxisPoint(0, 1, 1.5f); }), "");

    const Rows before = grid(binding);
    // Plain auto takes a copy, so later edits to the binding's flags do not reach this snapshot.
    const auto flags = binding.isSetRef();
    parameter.reverseAxis(0);
    // Index i becomes 3 - i, which brings the 10 from index 1 to 2. The expected points are
    // written as subtractions because 1 - 0.95f is not the same float as 0.05f.
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 1 - 0.95f, 1 - 0.9f, 1}));
    EXPECT_EQ(binding.valueAt(vec2u(2, 0)), 10);
    parameter.reverseAxis(0);
    EXPECT_EQ(grid(binding), before);
    EXPECT_EQ(binding.isSetRef(), flags);

    parameter.deleteAxisPoint(0, 2);
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 0.9f, 1}));
    EXPECT_EQ(grid(binding).size(), 3u);
    EXPECT_NE(failure([&] { parameter.deleteAxisPoint(0, 7); }), "");
    EXPECT_EQ(grid(binding).size(), 3u);
}

}  // namespace
