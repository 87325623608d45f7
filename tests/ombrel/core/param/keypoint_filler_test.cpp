// Filling the unset keypoints of a binding from the set ones.
#include "ombrel/core/param/keypoint_filler.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/needs.hpp"
#include "support/param_binding.hpp"

namespace {

using omath::vec2u;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::ValueParameterBinding;
using testing_support::grid;
using testing_support::setGrid;
using testing_support::valueBinding;
using Rows = testing_support::BindingRows;

// Marks the unset entries of the input grids. NaN compares unequal to itself, so an entry left
// unfilled, or one used as a source, makes the grid comparison fail.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// One fill, with every grid indexed [x][y]: x steps along axis0 and y along axis1, so values, set
// and expected share one shape.
struct FillCase {
    std::vector<float> axis0;
    std::vector<float> axis1;
    Rows values;
    std::vector<std::vector<bool>> set;
    Rows expected;
    const char* what;
};

TEST(KeypointFill, UnsetKeypointsFollowTheSetOnes) {
    // In the first case the middle point lies at 0.25, so it gets 0 + 4 x 0.25 = 1, where going by
    // index would give 2. In the 3 x 3 case the edges become 0, 0, 2 and 2, and both lines through
    // the centre then give 1. The fourth corner of a cell is 3 + 2 - 1 = 4, the plane through the
    // other three.
    const FillCase cases[] = {
        {{0, 0.25f, 1},
         {0},
         {{0}, {nan}, {4}},
         {{true}, {false}, {true}},
         {{0}, {1}, {4}},
         "interpolated by position"},
        {{0, 0.25f, 1},
         {0},
         {{3}, {nan}, {nan}},
         {{true}, {false}, {false}},
         {{3}, {3}, {3}},
         "extrapolated as the end value"},
        {{0, 0.5f, 1},
         {0, 0.5f, 1},
         {{0, nan, 0}, {nan, nan, nan}, {0, nan, 4}},
         {{true, false, true}, {false, false, false}, {true, false, true}},
         {{0, 0, 0}, {0, 1, 2}, {0, 2, 4}},
         "edges first, then the centre as the mean of its two lines"},
        {{0, 1},
         {0, 1},
         {{1, 3}, {2, nan}},
         {{true, true}, {true, false}},
         {{1, 3}, {2, 4}},
         "the fourth corner of a cell"},
        {{0, 1},
         {0, 1},
         {{5, nan}, {nan, nan}},
         {{true, false}, {false, false}},
         {{5, 5}, {5, 5}},
         "extrapolation along both lines, then the cell"},
        {{0, 0.5f, 1},
         {0, 1},
         {{nan, nan}, {nan, 2}, {nan, nan}},
         {{false, false}, {false, true}, {false, false}},
         {{2, 2}, {2, 2}, {2, 2}},
         "one set keypoint everywhere"},
        {{0, 0.25f, 1},
         {0, 1},
         {{nan, nan}, {nan, nan}, {4, 8}},
         {{false, false}, {false, false}, {true, true}},
         {{4, 8}, {4, 8}, {4, 8}},
         "extrapolation keeps each line's value"},
    };
    for (const FillCase& c : cases) {
        Parameter parameter("P", true);
        parameter.setAxisPoints(0, c.axis0);
        parameter.setAxisPoints(1, c.axis1);
        Node node;
        ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
        for (std::uint32_t x = 0; x < c.values.size(); ++x) {
            for (std::uint32_t y = 0; y < c.values[x].size(); ++y) {
                // Value and flag are written directly because setValueAt also refills the grid, as
                // the last test shows. This way the explicit call below does the one fill being
                // checked.
                binding.valueAt(vec2u(x, y)) = c.values[x][y];
                binding.isSetRef()[x][y] = c.set[x][y];
            }
        }
        binding.fillUnsetKeypoints();
        EXPECT_EQ(grid(binding), c.expected) << c.what;
        // Filled keypoints must stay unset. If they were marked as set, the next fill would treat
        // computed values as sources.
        EXPECT_EQ(binding.isSetRef(), c.set) << c.what;
    }
}

TEST(KeypointFill, ExtrapolationAlongBothLinesFavoursTheNearerSource) {
    // (1, 0) lies 1 from (0, 0) along axis 0 and 0.5 from (1, 1) along axis
    // 1; each copy is weighted by the square of the other's distance.
    Parameter parameter("P", true);
    parameter.setAxisPoints(0, {0, 1});
    parameter.setAxisPoints(1, {0, 0.5f});
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
    setGrid(binding, {{0, nan}, {nan, 8}});
    binding.isSetRef() = {{true, false}, {false, true}};
    binding.fillUnsetKeypoints();
    const Rows values = grid(binding);
    EXPECT_EQ(values[0][0], 0);
    EXPECT_EQ(values[1][1], 8);
    // The 8 is 0.5 away and weighs 1 squared = 1; the 0 is 1 away and weighs 0.5 squared = 0.25.
    // That gives 8 x 1 / 1.25 = 6.4.
    EXPECT_FLOAT_EQ(values[1][0], 8 * 0.8f);
    // Here the distances swap: the 0 is the nearer source, so the 8 weighs 0.25 of 1.25 and gives
    // 1.6.
    EXPECT_FLOAT_EQ(values[0][1], 8 * 0.2f);
}

TEST(KeypointFill, NoSetKeypointClearsToTheTargetsDefault) {
    Parameter parameter("P", false);
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.s.y");
    binding.setValueAt(vec2u(1, 0), 3);
    // Setting one keypoint fills the other at once, with no explicit fill call.
    EXPECT_EQ(grid(binding), (Rows{{3}, {3}}));
    binding.unsetKeypoint(vec2u(1, 0));
    // With the last set keypoint gone there is no source left, so the grid returns to 1, the
    // default of a scale, and keeps neither the old 3 nor a 0.
    EXPECT_EQ(grid(binding), (Rows{{1}, {1}}));
    EXPECT_EQ(binding.setCount(), 0u);
}

}  // namespace
