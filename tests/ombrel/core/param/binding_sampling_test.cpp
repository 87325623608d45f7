// Sampling a binding in every interpolation mode, and the sampled value
// landing in its node.
#include "ombrel/core/param/binding_sampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/needs.hpp"
#include "support/param_binding.hpp"

namespace {

using omath::vec2;
using omath::vec2u;
using ombrel::InterpolateMode;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::ValueParameterBinding;
using testing_support::setGrid;
using testing_support::valueBinding;

// Passed as the offset of an axis that takes no part in a one-axis sample. If sampling let it into
// the arithmetic the result would be NaN, which equals nothing, so the comparison would fail.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// One call of sample and its result. On each axis the index names the lower keypoint of a segment
// and the offset is the fraction of the way to the next, so index 2 with offset 1 is keypoint 3.
struct SampleCase {
    InterpolateMode mode;
    vec2u index;
    vec2 offset;
    float expected;
    const char* what;
};

// The mode is state of the binding and not an argument of sample, so it is set before each case,
// and the binding keeps the last case's mode afterwards. The comparison is exact, which works
// because floats hold the expected values without rounding.
void expectSamples(const ValueParameterBinding& binding, std::initializer_list<SampleCase> cases) {
    // The cast is defined only as long as callers pass bindings that were not created const.
    ValueParameterBinding& b = const_cast<ValueParameterBinding&>(binding);
    for (const SampleCase& c : cases) {
        b.setInterpolateMode(c.mode);
        EXPECT_EQ(binding.sample(c.index, c.offset), c.expected) << c.what;
    }
}

TEST(BindingSampling, OneAxisAtBetweenAndAtTheEndsOfTheGrid) {
    Parameter parameter("Slider", false);
    parameter.setAxisPoints(0, {0, 1.0f / 3, 2.0f / 3, 1});
    // A 4 x 2 grid: a one-axis parameter never reads y = 1.
    parameter.setAxisPoints(1, {0, 1});
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
    setGrid(binding, {{0, 100}, {1, 100}, {4, 100}, {9, 100}});
    using enum InterpolateMode;
    // Halfway through a segment the cubic is (-p0 + 9 p1 + 9 p2 - p3) / 16. Inside the grid that
    // is (0 + 9 + 36 - 9) / 16 = 2.25; in the first segment p0 repeats p1, giving (9 - 4) / 16 =
    // 0.3125.
    expectSamples(
        binding,
        {
            {nearest, {1, 0}, {0.5f, nan}, 4, "nearest: an offset of exactly 0.5 takes the next keypoint"},
            {nearest, {1, 0}, {0.4999f, nan}, 1, "nearest: below 0.5 the current one"},
            {nearest, {1, 0}, {nan, nan}, 1, "nearest: NaN counts as below 0.5"},
            {linear, {1, 0}, {0.25f, nan}, 1.75f, "linear between keypoints"},
            {linear, {0, 0}, {0, nan}, 0, "linear at a keypoint"},
            {linear, {2, 0}, {1, nan}, 9, "linear at the last keypoint"},
            {linear, {2, 0}, {1.5f, nan}, 11.5f, "linear beyond the grid extrapolates the last segment"},
            {cubic, {1, 0}, {0.5f, nan}, 2.25f, "Catmull-Rom reproduces the square inside the grid"},
            {cubic, {0, 0}, {0.5f, nan}, 0.3125f, "the first segment uses the first keypoint twice"},
            {cubic, {2, 0}, {0.5f, nan}, 6.6875f, "the last segment uses the last keypoint twice"},
            {cubic, {2, 0}, {1, nan}, 9, "cubic at the last keypoint"},
            {stepped, {1, 0}, {0.9f, nan}, 1, "stepped holds the keypoint at or before"},
            {stepped, {2, 0}, {1, nan}, 9, "stepped reaches the last keypoint at its position"},
            {bezier, {1, 0}, {0.25f, nan}, 1.75f, "bezier samples linearly"},
            {count, {1, 0}, {0.25f, nan}, 1.75f, "COUNT samples linearly"},
        });
}

TEST(BindingSampling, TwoAxesInterpolateAlongAxisOneThenAxisZero) {
    Parameter parameter("Pad", true);
    parameter.setAxisPoints(0, {0, 0.5f, 1});
    parameter.setAxisPoints(1, {0, 0.5f, 1});
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.y");
    // v[x][y] = x + 10 y.
    setGrid(binding, {{0, 10, 20}, {1, 11, 21}, {2, 12, 22}});
    using enum InterpolateMode;
    // The grid is a plane, so bilinear sampling is exact: 1.5 + 10 * 1.5 = 16.5. The cubic on row
    // 0 reads 0, 1, 2, 2 along axis 0 and gives (9 + 18 - 2) / 16 = 1.5625.
    expectSamples(
        binding,
        {
            {nearest, {0, 1}, {0.5f, 0.49f}, 11, "nearest on each axis"},
            {linear, {1, 1}, {0.5f, 0.5f}, 16.5f, "bilinear"},
            {linear, {0, 0}, {0, 0}, 0, "bilinear at a keypoint"},
            {linear, {1, 1}, {1, 1}, 22, "bilinear at the far corner"},
            {cubic, {1, 0}, {0.5f, 0}, 1.5625f, "bicubic on a keypoint row: the row's own clamped cubic"},
            // Axis 0 at ix = 0 clamps (0.4375 instead of 0.5), and axis 1 at the
            // last rows clamps too.
            {cubic, {0, 1}, {0.5f, 0.5f}, 16.0625f, "bicubic with clamped neighbours"},
            {stepped, {1, 1}, {0.9f, 0.9f}, 11, "stepped on both axes"},
        });
}

// An axis with one point has no segment to interpolate, so its NaN offset must not be blended in.
// Axis 1 still counts: position 1 selects the 7 and not the 3.
TEST(BindingSampling, ASinglePointAxisIsConstantAlongItInEveryMode) {
    Parameter parameter("Pad", true);
    parameter.setAxisPoints(0, {0.5f});
    parameter.setAxisPoints(1, {0, 1});
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
    setGrid(binding, {{3, 7}});
    for (const InterpolateMode mode :
         {InterpolateMode::nearest, InterpolateMode::linear, InterpolateMode::cubic}) {
        binding.setInterpolateMode(mode);
        // The parameter hands offset NaN on the single-point axis.
        const ombrel::AxisPosition at = parameter.findSurroundingAxisPoints(vec2(0.9f, 1));
        EXPECT_EQ(at.index, vec2u(0, 0));
        EXPECT_TRUE(std::isnan(at.offset.x()));
        EXPECT_EQ(binding.sample(at.index, at.offset), 7) << ombrel::interpolateModeName(mode);
        // Even an index past the grid reads a keypoint, never beyond.
        EXPECT_EQ(binding.sample(vec2u(5, 9), vec2(0.5f, 0.5f)), 7) << ombrel::interpolateModeName(mode);
    }
}

// Without points on axis 0 the grid has no rows. A direct sample reports that as NaN, while apply
// must leave the node alone, since a NaN in the translation would fail the comparison with 0.
TEST(BindingSampling, AnEmptyAxisAppliesNothing) {
    Parameter parameter("Empty", false);
    parameter.setAxisPoints(0, {});
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
    EXPECT_TRUE(binding.values().empty());
    parameter.value = vec2(0.5f, 0);
    parameter.apply();
    EXPECT_EQ(node.offsetTransform.translation.x(), 0);
    EXPECT_TRUE(std::isnan(binding.sample(vec2u(0, 0), vec2(0.5f, nan))));
}

TEST(BindingSampling, ValuesLandInTheNodesOffsetsAsItsSetterCombinesThem) {
    Parameter parameter("Slider", false);
    Node node;
    ValueParameterBinding& move = valueBinding(parameter, node, "transform.t.x");
    setGrid(move, {{0}, {10}});
    ValueParameterBinding& grow = valueBinding(parameter, node, "transform.s.x");
    setGrid(grow, {{1}, {3}});
    Parameter other("Other", false);
    ValueParameterBinding& moveToo = valueBinding(other, node, "transform.t.x");
    setGrid(moveToo, {{0}, {-4}});
    ValueParameterBinding& growToo = valueBinding(other, node, "transform.s.x");
    setGrid(growToo, {{1}, {2}});
    parameter.value = vec2(0.5f, 0);
    other.value = vec2(1, 0);
    // Called once, before both applies, so that the two parameters contribute to the same frame.
    node.beginFrameUpdate();
    parameter.apply();
    other.apply();
    // Translations add up: halfway between 0 and 10 is 5, and the other parameter stands at its
    // end value, -4.
    EXPECT_EQ(node.offsetTransform.translation.x(), 5 - 4);
    // Scales multiply: each parameter yields a factor of 2, one halfway between 1 and 3, the other
    // at its end.
    EXPECT_EQ(node.offsetTransform.scale.x(), 2 * 2);
}

// Value bindings read from a parameter object, with the parameter's checks.

}  // namespace
