/*
 * Exercises parameter bindings from keypoint grid to node: sampling, reading and writing JSON,
 * filling unset keypoints, editing keypoints and axis points, and pushing deformations into
 * meshes. The value tests set a parameter's axis points first, add a binding through the
 * parameter, write keypoints and then compare the grid or a sample. Writes through valueAt and
 * isSetRef are raw and fill nothing, whereas edits such as setValueAt and unsetKeypoint recompute
 * the unset keypoints at once. To reach a node, a parameter gets its value, the node begins its
 * frame update and the parameter is applied, so that several parameters combine within one frame.
 * The deformation tests share one window, opened by their fixture.
 */
#include "ombrel/core/param/binding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "ombrel/core/puppet.hpp"
#include "ombrel/fmt/package.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"
#include "support/puppet_mesh_node.hpp"

OM_TEST_NEEDS(gl);

namespace {

using ombrel::Deformation;
using ombrel::DeformationParameterBinding;
using ombrel::InterpolateMode;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::ValueParameterBinding;
using omath::vec2;
using omath::vec2u;

// Sampling cases pass it for the axis that must not be read. Fill cases put it into unset
// keypoints, so a fill that takes one of them as a source, or leaves one unfilled, produces a NaN
// and fails the comparison.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

using Rows = std::vector<std::vector<float>>;

// The cast is to a reference, so a name that creates another kind of binding, as "deform" does,
// throws std::bad_cast and ends the test there instead of handing back a null pointer.
ValueParameterBinding& valueBinding(Parameter& parameter, Node& node, const char* name) {
    return dynamic_cast<ValueParameterBinding&>(
        parameter.addBinding(parameter.createBinding(node, name, false)));
}

// Writes the grid straight into the keypoints, all set, without a fill.
void setGrid(ValueParameterBinding& binding, const Rows& rows) {
    // The outer index runs along axis 0 and the inner one along axis 1. The rows must fit the grid
    // given by the parameter's axis points, because the flags are indexed without a bounds check;
    // set the axis points before calling this.
    for (std::uint32_t x = 0; x < rows.size(); ++x) {
        for (std::uint32_t y = 0; y < rows[x].size(); ++y) {
            binding.valueAt(vec2u(x, y)) = rows[x][y];
            binding.isSetRef()[x][y] = true;
        }
    }
}

Rows grid(const ValueParameterBinding& binding) { return binding.values(); }

// Turns an exception into its message, so that tests can compare exact texts. An empty result
// means that the action ran to its end. Changes the action made before throwing remain, which lets
// callers check afterwards that a refused call left the data alone. Only exceptions derived from
// std::exception are caught.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// The offset is already a fraction of the segment that starts at index, so the positions of the
// axis points play no part in a case.
struct SampleCase {
    InterpolateMode mode;
    vec2u index;
    vec2 offset;
    float expected;
    // Printed on failure, because every case fails on the same source line and could not be told
    // apart otherwise.
    const char* what;
};

// Uses EXPECT and not ASSERT, so one wrong case does not hide those after it. The binding is left
// in the mode of the last case.
void expectSamples(const ValueParameterBinding& binding, std::initializer_list<SampleCase> cases) {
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
    // Linear does not clamp the offset: 4 + (9 - 4) * 1.5 = 11.5. In the last cubic segment the
    // fourth point repeats the 9, so the midpoint is (-1 + 9 * 4 + 9 * 9 - 9) / 16 = 6.6875.
    // Bezier and count must give the same 1 + 3 * 0.25 = 1.75 as linear.
    expectSamples(binding, {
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
    // With x in the units and y in the tens, a wrong axis shows in the result. Nearest rounds 0.5
    // up and 0.49 down, giving x = 1, y = 1 and so 11. The clamped bicubic reads 0, 0, 1, 2 along
    // axis 0 for 0.4375 and 0, 10, 20, 20 along axis 1 for 15.625, together 16.0625.
    expectSamples(binding, {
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

TEST(BindingSampling, ASinglePointAxisIsConstantAlongItInEveryMode) {
    Parameter parameter("Pad", true);
    parameter.setAxisPoints(0, {0.5f});
    parameter.setAxisPoints(1, {0, 1});
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
    // The two values differ so that the result proves axis 1 is still sampled: index 0 with offset
    // 1 gives 7.
    setGrid(binding, {{3, 7}});
    for (const InterpolateMode mode :
         {InterpolateMode::nearest, InterpolateMode::linear, InterpolateMode::cubic}) {
        binding.setInterpolateMode(mode);
        // The parameter hands offset NaN on the single-point axis.
        const ombrel::AxisPosition at = parameter.findSurroundingAxisPoints(vec2(0.9f, 1));
        EXPECT_EQ(at.index, vec2u(0, 0));
        EXPECT_TRUE(std::isnan(at.offset.x()));
        // The NaN from axis 0 goes straight into sample, as it does when a parameter is applied,
        // and must not reach the result in any of the three modes.
        EXPECT_EQ(binding.sample(at.index, at.offset), 7) << ombrel::interpolateModeName(mode);
        // Even an index past the grid reads a keypoint, never beyond.
        EXPECT_EQ(binding.sample(vec2u(5, 9), vec2(0.5f, 0.5f)), 7) << ombrel::interpolateModeName(mode);
    }
}

TEST(BindingSampling, AnEmptyAxisAppliesNothing) {
    Parameter parameter("Empty", false);
    parameter.setAxisPoints(0, {});
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
    // The grid follows the axis points, so no points on axis 0 means no rows, and indexing valueAt
    // or the flags here would be out of range.
    EXPECT_TRUE(binding.values().empty());
    parameter.value = vec2(0.5f, 0);
    parameter.apply();
    EXPECT_EQ(node.offsetTransform.translation.x(), 0);
    // Called directly, sample has no keypoint to return and answers NaN; it is apply that keeps
    // this from the node, as the untouched translation above shows.
    EXPECT_TRUE(std::isnan(binding.sample(vec2u(0, 0), vec2(0.5f, nan))));
}

// Two parameters each drive the same two targets of one node. How contributions combine depends on
// the target: translations are summed and scales are multiplied.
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
    node.beginFrameUpdate();
    parameter.apply();
    other.apply();
    EXPECT_EQ(node.offsetTransform.translation.x(), 5 - 4);
    EXPECT_EQ(node.offsetTransform.scale.x(), 2 * 2);
}

// Value bindings read from a parameter object, with the parameter's checks.
std::string readFailure(const std::string& binding, const char* axisPoints = "[[0,1],[0]]") {
    // Wraps one binding in a small parameter object. The default axis points are two on axis 0 and
    // one on axis 1, so a grid that fits has two rows of one value each.
    const auto doc = ombrel::json::Document::parse(R"({"uuid":1,"name":"P","axis_points":)" +
                                                   std::string(axisPoints) + R"(,"bindings":[)" +
                                                   binding + "]}");
    Parameter parameter;
    // Only the exception matters here, so the result of deserialize is dropped on purpose.
    return failure([&] { static_cast<void>(parameter.deserialize(doc.root())); });
}

// Each case alters one thing in a binding that otherwise reads, and compares the whole message.
// The texts are part of what is tested, odd spellings included, so rewording one in the reader
// breaks this test.
TEST(BindingReading, GridShapesAndModeNamesAreChecked) {
    const std::string values = R"("values":[[1],[2]],"isSet":[[true],[false]])";
    const std::string node = R"({"node":5,"param_name":"transform.t.x",)";
    EXPECT_EQ(readFailure(node + values + "}"), "");
    EXPECT_EQ(readFailure(node + values + R"(,"interpolate_mode":"COUNT"})"), "");
    // Mode names are matched with their case: "Linear" is what the writer produces, while "linear"
    // is refused. A null is treated like an empty name and not like a missing one, which would
    // select the default.
    EXPECT_EQ(readFailure(node + values + R"(,"interpolate_mode":"linear"})"),
              "Unable to deserialize string 'linear' to InterpolateModeAllowed keys:allowedKeys");
    EXPECT_EQ(readFailure(node + values + R"(,"interpolate_mode":null})"),
              "Unable to deserialize string '' to InterpolateModeAllowed keys:allowedKeys");
    // The row count of the values is checked before the flags are judged, so the unusable "isSet"
    // does not change the message.
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2],[3]],"isSet":"anything"})"),
              "Mismatched X value count");
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2,3]],"isSet":[[true],[true]]})"),
              "Mismatched Y value count");
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2]],"isSet":[[true]]})"), "Mismatched X isSet_ count");
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2]],"isSet":[[true],[]]})"), "Mismatched Y isSet_ count");
    // A grid of the wrong kind is passed over and so has no rows.
    EXPECT_EQ(readFailure(node + R"("values":{},"isSet":[[true],[true]]})"), "Mismatched X value count");
    // An empty axis 0 expects zero rows, so two empty grids are the right shape here and are read
    // without complaint.
    EXPECT_EQ(readFailure(node + R"("values":[],"isSet":[]})", "[[],[0]]"), "");
    // A missing grid is reported as missing, unlike a grid of the wrong kind, which ends up as a
    // row count error.
    EXPECT_EQ(readFailure(node + R"("isSet":[[true],[true]]})"), R"(Empty value: "values" is missing)");
    EXPECT_EQ(readFailure(R"({"param_name":"transform.t.x",)" + values + "}"),
              R"(Empty value: "node" is missing)");
    // A bad entry is located by parameter name, keypoint, target name and node id, so that it can
    // be found in a large puppet.
    EXPECT_EQ(readFailure(node + R"("values":[[1],["x"]],"isSet":[[true],[true]]})"),
              "Parameter \"P\": the keypoint [1][0] of its \"transform.t.x\" binding of node 5 is not a number");
    // Flags must be real booleans; the number 1 is not taken for true.
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2]],"isSet":[[true],[1]]})"),
              "Parameter \"P\": the keypoint [1][0] of its \"transform.t.x\" binding of node 5 is not true or false");
}

// JSON has no NaN literal, so an unset keypoint's NaN travels as the string "nan" and must survive
// the round trip. The input names no mode, yet the output does: the default is written out
// explicitly.
TEST(BindingReading, WritesBackWhatItReadWithTheLinearDefault) {
    const auto doc = ombrel::json::Document::parse(
        R"({"uuid":1,"name":"P","axis_points":[[0,1],[0]],"bindings":[)"
        R"({"node":5,"param_name":"zSort","values":[["nan"],[2.5]],"isSet":[[false],[true]]}]})");
    Parameter parameter;
    static_cast<void>(parameter.deserialize(doc.root()));
    ASSERT_EQ(parameter.bindings().size(), 1u);
    const ombrel::ParameterBinding& binding = *parameter.bindings()[0];
    EXPECT_EQ(binding.interpolateMode(), InterpolateMode::linear);
    // No puppet is involved, so node 5 does not exist here; the binding carries the id alone and
    // can still be written.
    EXPECT_EQ(binding.nodeUuid(), 5u);
    EXPECT_EQ(binding.setCount(), 1u);
    ombrel::json::Writer writer;
    binding.serialize(writer);
    EXPECT_EQ(writer.text(), R"({"node":5,"param_name":"zSort","values":[["nan"],[2.5]],)"
                             R"("isSet":[[false],[true]],"interpolate_mode":"Linear"})");
}

// A grid after filling from the keypoints marked set.
struct FillCase {
    // The positions matter as well as their number, since filling weights by distance along the
    // axis. An axis1 with a single point reduces the grid to one line.
    std::vector<float> axis0;
    std::vector<float> axis1;
    Rows values;
    // Has the shape of values. Filling must leave these flags alone: a filled keypoint that became
    // set would act as a source in the next fill and stop following the real ones.
    std::vector<std::vector<bool>> set;
    Rows expected;
    const char* what;
};

TEST(KeypointFill, UnsetKeypointsFollowTheSetOnes) {
    // Filling goes by position, not by index: 0.25 of the way from 0 to 4 is 1, where the middle
    // index would suggest 2. In the 3 x 3 case the edges are filled first, and the centre then
    // gets 1 from each of its two lines. A missing fourth corner continues the cell's plane: 3 + 2
    // - 1 = 4.
    const FillCase cases[] = {
        {{0, 0.25f, 1}, {0}, {{0}, {nan}, {4}}, {{true}, {false}, {true}}, {{0}, {1}, {4}},
         "interpolated by position"},
        {{0, 0.25f, 1}, {0}, {{3}, {nan}, {nan}}, {{true}, {false}, {false}}, {{3}, {3}, {3}},
         "extrapolated as the end value"},
        {{0, 0.5f, 1},
         {0, 0.5f, 1},
         {{0, nan, 0}, {nan, nan, nan}, {0, nan, 4}},
         {{true, false, true}, {false, false, false}, {true, false, true}},
         {{0, 0, 0}, {0, 1, 2}, {0, 2, 4}},
         "edges first, then the centre as the mean of its two lines"},
        {{0, 1}, {0, 1}, {{1, 3}, {2, nan}}, {{true, true}, {true, false}}, {{1, 3}, {2, 4}},
         "the fourth corner of a cell"},
        {{0, 1}, {0, 1}, {{5, nan}, {nan, nan}}, {{true, false}, {false, false}}, {{5, 5}, {5, 5}},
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
        // The parameter, node and binding are new for each case, so no flag or filled value
        // carries over.
        Parameter parameter("P", true);
        parameter.setAxisPoints(0, c.axis0);
        parameter.setAxisPoints(1, c.axis1);
        Node node;
        ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
        for (std::uint32_t x = 0; x < c.values.size(); ++x) {
            for (std::uint32_t y = 0; y < c.values[x].size(); ++y) {
                binding.valueAt(vec2u(x, y)) = c.values[x][y];
                binding.isSetRef()[x][y] = c.set[x][y];
            }
        }
        // Has to be called by hand, after all values and flags are in place, because the raw
        // writes above do not trigger a fill.
        binding.fillUnsetKeypoints();
        EXPECT_EQ(grid(binding), c.expected) << c.what;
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
    // Must come after setGrid, which marks every keypoint set, the two NaN ones included. Only the
    // diagonal stays as a source.
    binding.isSetRef() = {{true, false}, {false, true}};
    binding.fillUnsetKeypoints();
    const Rows values = grid(binding);
    EXPECT_EQ(values[0][0], 0);
    EXPECT_EQ(values[1][1], 8);
    // The copy of 0 lies 1 away and gets weight 0.5 * 0.5 = 0.25; the copy of 8 lies 0.5 away and
    // gets weight 1 * 1 = 1. That makes 8 * 1 / 1.25 = 6.4. At (0, 1) the distances are swapped,
    // leaving 8 * 0.25 / 1.25 = 1.6.
    EXPECT_FLOAT_EQ(values[1][0], 8 * 0.8f);
    EXPECT_FLOAT_EQ(values[0][1], 8 * 0.2f);
}

TEST(KeypointFill, NoSetKeypointClearsToTheTargetsDefault) {
    Parameter parameter("P", false);
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.s.y");
    // One set keypoint is enough to fill the whole grid with its value.
    binding.setValueAt(vec2u(1, 0), 3);
    EXPECT_EQ(grid(binding), (Rows{{3}, {3}}));
    binding.unsetKeypoint(vec2u(1, 0));
    // Once the last source is gone nothing remains to fill from, and the old 3 must not linger.
    // The default depends on the target: 1 for a scale, whereas a translation goes back to 0.
    EXPECT_EQ(grid(binding), (Rows{{1}, {1}}));
    EXPECT_EQ(binding.setCount(), 0u);
}

// Follows one three-point grid through a chain of edits. Each step starts from the state the
// previous one left, so the order of the calls matters to every expected grid.
TEST(KeypointEditing, SingleKeypoints) {
    Parameter parameter("P", false);
    parameter.setAxisPoints(0, {0, 0.5f, 1});
    Node node;
    ValueParameterBinding& binding = valueBinding(parameter, node, "transform.t.x");
    EXPECT_EQ(grid(binding), (Rows{{0}, {0}, {0}}));
    binding.setValueAt(vec2u(0, 0), 2);
    binding.setValueAt(vec2u(2, 0), 6);
    EXPECT_EQ(grid(binding), (Rows{{2}, {4}, {6}}));
    // A filled keypoint made a source keeps its value.
    binding.markSet(vec2u(1, 0));
    // The middle was filled with 4 and is now a source, so raising the end to 10 no longer moves
    // it to 6.
    binding.setValueAt(vec2u(2, 0), 10);
    EXPECT_EQ(grid(binding), (Rows{{2}, {4}, {10}}));
    // Resetting writes the default value and keeps the keypoint set, so it remains a source.
    // Unsetting, further down, gives it back to the fill, which makes it (2 + 10) / 2 = 6.
    binding.resetKeypoint(vec2u(1, 0));
    EXPECT_EQ(grid(binding), (Rows{{2}, {0}, {10}}));
    EXPECT_TRUE(binding.isSetAt(vec2u(1, 0)));
    binding.unsetKeypoint(vec2u(1, 0));
    EXPECT_EQ(grid(binding), (Rows{{2}, {6}, {10}}));
    // transform.t.x flips its sign along axis 0 only.
    binding.scaleKeypoint(vec2u(0, 0), 1, -2);
    // Along axis 1 only the size of the factor counts for this target: 2 * 2 = 4, with no change
    // of sign.
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)), 4);
    binding.scaleKeypoint(vec2u(0, 0), 0, -1);
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)), -4);
    // Mirroring samples the mirrored position, then flips.
    binding.mirrorKeypoint(vec2u(0, 0), 0);
    // The mirror image of position 0 along axis 0 is position 1, which holds 10; flipped, that is
    // -10. The keypoint's own -4 does not enter the result.
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)), -10);
    const Rows before = grid(binding);
    // Neither axis 2 nor keypoint 3 exists. Both calls must throw before they change anything,
    // which the comparison with the saved grid confirms.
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
    // The copy marks its target set and refills the other binding, so b becomes 5 throughout
    // although only one of its keypoints was written.
    a.copyKeypointTo(vec2u(0, 0), b, vec2u(1, 0));
    EXPECT_EQ(grid(b), (Rows{{5}, {5}}));
    EXPECT_TRUE(b.isSetAt(vec2u(1, 0)));
    a.setValueAt(vec2u(0, 0), 7);
    // The value was copied, not linked: later edits of a do not reach b.
    EXPECT_EQ(b.valueAt(vec2u(1, 0)), 5);
    // The flag is copied along with the value. The source keypoint is merely filled, so the target
    // becomes unset too, and with no source left b falls back to 0 and does not take over the 7.
    a.copyKeypointTo(vec2u(1, 0), b, vec2u(1, 0));
    EXPECT_FALSE(b.isSetAt(vec2u(1, 0)));
    EXPECT_EQ(grid(b), (Rows{{0}, {0}}));

    b.setValueAt(vec2u(1, 0), 3);
    // Both grids are refilled after the swap. Each has one set keypoint, so the exchanged 3 and 7
    // spread over their whole grids.
    a.swapKeypointWith(vec2u(0, 0), b, vec2u(1, 0));
    EXPECT_EQ(grid(a), (Rows{{3}, {3}}));
    EXPECT_EQ(grid(b), (Rows{{7}, {7}}));
    EXPECT_TRUE(a.isSetAt(vec2u(0, 0)));
    EXPECT_TRUE(b.isSetAt(vec2u(1, 0)));

    // Created but never added to the parameter, since it is only needed as a partner of the wrong
    // kind. A value and a deformation cannot be exchanged, so both calls must throw and leave a as
    // it was.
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
    // The new point gets a row of its own in the binding's grid. It starts unset, and its value is
    // filled as the midpoint of 0 and 2.
    parameter.insertAxisPoint(0, 0.5f);
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(grid(binding), (Rows{{0}, {1}, {2}}));
    EXPECT_FALSE(binding.isSetAt(vec2u(1, 0)));

    parameter.insertAxisPoint(0, 0.75f);
    binding.setValueAt(vec2u(2, 0), 10);
    // Within its neighbours a point moves alone; past one, its keypoints
    // move with it.
    parameter.moveAxisPoint(0, 2, 0.9f);
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 0.5f, 0.9f, 1}));
    EXPECT_EQ(binding.valueAt(vec2u(2, 0)), 10);
    // Moving 0.5 to 0.95 takes it past 0.9, so the points are sorted again: the set 10 slides from
    // index 2 to index 1, and the moved, unset row becomes index 2. Indices held from before such
    // a move no longer name the same point.
    parameter.moveAxisPoint(0, 1, 0.95f);
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 0.9f, 0.95f, 1}));
    EXPECT_EQ(binding.valueAt(vec2u(1, 0)), 10);
    EXPECT_TRUE(binding.isSetAt(vec2u(1, 0)));
    EXPECT_FALSE(binding.isSetAt(vec2u(2, 0)));
    // A point cannot be moved out of the range 0 to 1.
    EXPECT_NE(failure([&] { parameter.moveAxisPoint(0, 1, 1.5f); }), "");

    const Rows before = grid(binding);
    const auto flags = binding.isSetRef();
    // Reversing maps each position p to 1 - p and turns the rows around, so the 10 at index 1 of
    // four is found at index 2. Doing it twice must restore values and flags alike.
    parameter.reverseAxis(0);
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 1 - 0.95f, 1 - 0.9f, 1}));
    EXPECT_EQ(binding.valueAt(vec2u(2, 0)), 10);
    parameter.reverseAxis(0);
    EXPECT_EQ(grid(binding), before);
    EXPECT_EQ(binding.isSetRef(), flags);

    // Removes the point at 0.95 together with its row, so that the grid keeps one row per axis
    // point.
    parameter.deleteAxisPoint(0, 2);
    EXPECT_EQ(parameter.axisPoints(0), (std::vector<float>{0, 0.9f, 1}));
    EXPECT_EQ(grid(binding).size(), 3u);
    EXPECT_NE(failure([&] { parameter.deleteAxisPoint(0, 7); }), "");
    EXPECT_EQ(grid(binding).size(), 3u);
}

// Fixture for bindings that move the vertices of a mesh. Its window belongs to the whole suite,
// while the node tree is built anew for each test.
class DeformationBindingDisplay : public ::testing::Test {
protected:
    // Static, so it runs once before the first test of the suite and not before each one;
    // TearDownTestSuite is its counterpart after the last.
    static void SetUpTestSuite() {
        testing_support::openMainWindow();
        testing_support::registerMeshNode();
    }
    static void TearDownTestSuite() { engine::destroyMainWindow(); }

    // The mesh has three vertices, so a keypoint that fits it holds three offsets. The reference
    // must not be used once the fixture is gone.
    testing_support::MeshNode& triangle() {
        ombrel::MeshData mesh;
        mesh.vertices = {vec2(0, 0), vec2(10, 0), vec2(0, 10)};
        mesh.indices = {0, 1, 2};
        return ombrel::Drawable::createWithMesh<testing_support::MeshNode>(top, 7, mesh);
    }

    static DeformationParameterBinding& deformBinding(Parameter& parameter, Node& node) {
        return dynamic_cast<DeformationParameterBinding&>(
            parameter.addBinding(parameter.createBinding(node, "deform", false)));
    }

    // Googletest creates a fixture object per test, so nodes from one test do not appear in the
    // next. As a member it also outlives the parameters, which are local to the test bodies.
    Node top;
};

TEST_F(DeformationBindingDisplay, SampledDeformationsSumIntoTheMesh) {
    testing_support::MeshNode& mesh = triangle();
    Parameter parameter("Squash", false);
    parameter.setAxisPoints(0, {0, 0.5f, 1});
    DeformationParameterBinding& binding = deformBinding(parameter, mesh);
    // A new binding is sized from its target: one zero offset for each vertex, before anything is
    // set.
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)).offsets, std::vector<vec2>(3, vec2(0, 0)));
    binding.setDeformationAt(vec2u(2, 0), {vec2(4, 0), vec2(0, 8), vec2(-4, -8)});
    binding.setDeformationAt(vec2u(0, 0), {vec2(0, 0), vec2(0, 0), vec2(0, 0)});
    // The middle keypoint was filled halfway.
    EXPECT_EQ(binding.valueAt(vec2u(1, 0)).offsets, (std::vector<vec2>{vec2(2, 0), vec2(0, 4), vec2(-2, -4)}));

    Parameter other("Lean", false);
    DeformationParameterBinding& lean = deformBinding(other, mesh);
    lean.setDeformationAt(vec2u(1, 0), {vec2(1, 1), vec2(1, 1), vec2(1, 1)});
    lean.setDeformationAt(vec2u(0, 0), {vec2(0, 0), vec2(0, 0), vec2(0, 0)});

    // 0.75 lies halfway between keypoints 1 and 2, so the first offset is (3, 0). The other
    // parameter adds half of (1, 1), which makes (3.5, 0.5).
    parameter.value = vec2(0.75f, 0);
    other.value = vec2(0.5f, 0);
    mesh.beginFrameUpdate();
    parameter.apply();
    other.apply();
    EXPECT_EQ(mesh.deformation, (std::vector<vec2>{vec2(3.5f, 0.5f), vec2(0.5f, 6.5f), vec2(-2.5f, -5.5f)}));
    // The keypoints are not changed by what was pushed from them.
    EXPECT_EQ(binding.valueAt(vec2u(2, 0)).offsets[0], vec2(4, 0));

    // Cubic on the last segment uses the last keypoint twice.
    binding.setInterpolateMode(InterpolateMode::cubic);
    // The first offset's x reads 0, 2, 4, 4 along the axis: (9 * 2 + 9 * 4 - 4) / 16 = 3.125.
    // Samples are computed per vertex and per component.
    const Deformation half = binding.sample(vec2u(1, 0), vec2(0.5f, nan));
    EXPECT_EQ(half.offsets,
              (std::vector<vec2>{vec2(3.125f, 0), vec2(0, 6.25f), vec2(-3.125f, -6.25f)}));
    // For a deformation, scaling along axis 0 touches only the x of each offset. The mirroring
    // below takes this flipped end keypoint and flips x again, which brings back the original (4,
    // 0), (0, 8), (-4, -8).
    binding.scaleKeypoint(vec2u(2, 0), 0, -1);
    EXPECT_EQ(binding.valueAt(vec2u(2, 0)).offsets, (std::vector<vec2>{vec2(-4, 0), vec2(0, 8), vec2(4, -8)}));
    binding.mirrorKeypoint(vec2u(0, 0), 0);
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)).offsets, (std::vector<vec2>{vec2(4, 0), vec2(0, 8), vec2(-4, -8)}));
}

TEST_F(DeformationBindingDisplay, CompatibilityAndTargetsThatAreNotMeshes) {
    testing_support::MeshNode& mesh = triangle();
    testing_support::MeshNode& same = triangle();
    Parameter parameter("P", false);
    DeformationParameterBinding& binding = deformBinding(parameter, mesh);
    // Two separate meshes with the same number of vertices are compatible; the target need not be
    // the same node.
    EXPECT_TRUE(binding.isCompatibleWithNode(same));
    Node& plain = Node::create<Node>(top);
    EXPECT_FALSE(binding.isCompatibleWithNode(plain));
    ValueParameterBinding& value = valueBinding(parameter, plain, "transform.r.z");
    // Rotation is available on the mesh node as well, but opacity is not, so compatibility depends
    // on the target name and not just on the kind of binding.
    EXPECT_TRUE(value.isCompatibleWithNode(mesh));
    EXPECT_FALSE(valueBinding(parameter, plain, "opacity").isCompatibleWithNode(mesh));

    // On a node that is no drawable, a deformation binding does nothing.
    DeformationParameterBinding& onPlain = deformBinding(parameter, plain);
    // Without a mesh there are no vertices to count, so the keypoints have no offsets at all.
    EXPECT_TRUE(onPlain.valueAt(vec2u(0, 0)).offsets.empty());
    EXPECT_FALSE(onPlain.isCompatibleWithNode(mesh));
    // The parameter drives bindings on both nodes in one apply. The one on the plain node must
    // neither throw nor disturb the mesh, whose own binding still holds only zeros.
    parameter.value = vec2(1, 0);
    mesh.beginFrameUpdate();
    EXPECT_EQ(failure([&] { parameter.apply(); }), "");
    EXPECT_EQ(mesh.deformation, std::vector<vec2>(3, vec2(0, 0)));
}

TEST_F(DeformationBindingDisplay, TwoAxesAndKeypointsOfUnevenLength) {
    testing_support::MeshNode& mesh = triangle();
    Parameter pad("Pad", true);
    // Without explicit axis points a two-axis parameter has two on each axis, so the grid is 2 x 2
    // and three set corners leave one to be filled.
    DeformationParameterBinding& binding = deformBinding(pad, mesh);
    binding.setDeformationAt(vec2u(1, 0), {vec2(4, 0), vec2(4, 0), vec2(4, 0)});
    binding.setDeformationAt(vec2u(0, 1), {vec2(0, 8), vec2(0, 8), vec2(0, 8)});
    binding.setDeformationAt(vec2u(0, 0), {vec2(0, 0), vec2(0, 0), vec2(0, 0)});
    // The fourth corner completes the cell: (4, 8).
    EXPECT_EQ(binding.valueAt(vec2u(1, 1)).offsets[0], vec2(4, 8));
    // The two axes act independently here: x is 4 * 0.25 = 1 and y is 8 * 0.5 = 4.
    EXPECT_EQ(binding.sample(vec2u(0, 0), vec2(0.25f, 0.5f)).offsets, std::vector<vec2>(3, vec2(1, 4)));
    binding.setInterpolateMode(InterpolateMode::cubic);
    // With only two keypoints on an axis, both outer neighbours are repeated: 0, 0, 4, 4 gives (9
    // * 4 - 4) / 16 = 2, the same as linear at the midpoint.
    EXPECT_EQ(binding.sample(vec2u(0, 0), vec2(0.5f, 0.5f)).offsets, std::vector<vec2>(3, vec2(2, 4)));

    // Keypoints of different lengths (only ever made in code) combine as the
    // deformation operators do: the result is as long as the left operand.
    Node& plain = Node::create<Node>(top);
    Parameter slider("Slider", false);
    DeformationParameterBinding& uneven = deformBinding(slider, plain);
    uneven.valueAt(vec2u(0, 0)).offsets = {vec2(2, 2), vec2(2, 2), vec2(2, 2)};
    uneven.valueAt(vec2u(1, 0)).offsets = {vec2(4, 4)};
    // Only the first offset has a partner: 2 * 0.5 + 4 * 0.5 = 3. The others keep just the left
    // share, 2 * 0.5 = 1.
    EXPECT_EQ(uneven.sample(vec2u(0, 0), vec2(0.5f, nan)).offsets,
              (std::vector<vec2>{vec2(3, 3), vec2(1, 1), vec2(1, 1)}));
    EXPECT_EQ(uneven.sample(vec2u(0, 0), vec2(0.75f, nan)).offsets.size(), 3u);
}

// Applying blends the keypoints straight into the mesh's deformation: bit
// for bit what pushing the binding's sample adds, in every mode, on one axis
// and two, between keypoints and beyond the ends, with signed zeros, NaN and
// values of every size among the offsets; a keypoint of the wrong length is
// still refused as a pushed deformation is.
TEST_F(DeformationBindingDisplay, ApplyingAddsExactlyWhatPushingTheSampleAdds) {
    testing_support::MeshNode& mesh = triangle();
    Parameter slider("Slider", false);
    slider.setAxisPoints(0, {0, 0.3f, 0.7f, 1});
    // A range other than 0 to 1 makes the normalisation part of the comparison: a value of 0.45
    // becomes (0.45 + 0.5) / 2 = 0.475 before the axis points are searched.
    slider.min = vec2(-0.5f, 0);
    slider.max = vec2(1.5f, 1);
    Parameter pad("Pad", true);
    pad.setAxisPoints(0, {0, 0.5f, 1});
    pad.setAxisPoints(1, {0, 0.25f, 0.6f, 1});
    DeformationParameterBinding& first = deformBinding(slider, mesh);
    DeformationParameterBinding& second = deformBinding(pad, mesh);
    // A fixed seed makes every run use the same offsets, so a failure can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        // Unsigned arithmetic wraps by definition, so the overflow is intended. The upper 24 bits
        // become an exact float from 0 up to but not including 1, and the two lowest bits pick the
        // size; these step through all four values in turn, so large and tiny offsets are mixed.
        seed = seed * 1664525u + 1013904223u;
        const float unit = static_cast<float>(seed >> 8) / 16777216.0f;
        const float sizes[] = {1e-7f, 0.3f, 7.0f, 3e5f};
        return (unit - 0.5f) * sizes[seed % 4];
    };
    for (DeformationParameterBinding* binding : {&first, &second}) {
        for (std::uint32_t x = 0; x < binding->parameter().axisPointCount(0); ++x) {
            for (std::uint32_t y = 0; y < binding->parameter().axisPointCount(1); ++y) {
                for (vec2& offset : binding->valueAt(vec2u(x, y)).offsets) offset = vec2(next(), next());
                binding->isSetRef()[x][y] = true;
            }
        }
    }
    // These special values have to be placed after the loop, which would overwrite them.
    first.valueAt(vec2u(1, 0)).offsets[0] = vec2(-0.0f, nan);
    second.valueAt(vec2u(0, 0)).offsets[1] = vec2(-0.0f, -0.0f);
    // Compares representations instead of numbers: as floats, NaN would differ from itself and
    // -0.0 would equal 0.0. The bit_cast compiles only while a vec2 is exactly as large as the
    // 64-bit integer.
    const auto bits = [](const std::vector<vec2>& offsets) {
        std::vector<std::uint64_t> out;
        for (const vec2& v : offsets) out.push_back(std::bit_cast<std::uint64_t>(v));
        return out;
    };
    const vec2 positions[] = {{-0.5f, 0}, {0.1f, 0.9f}, {0.45f, 0.3f}, {0.5f, 0.5f}, {0.61f, 0.125f},
                              {1.2f, 0.77f}, {1.5f, 1}};
    for (const InterpolateMode mode : {InterpolateMode::nearest, InterpolateMode::linear, InterpolateMode::stepped,
                                       InterpolateMode::cubic, InterpolateMode::bezier}) {
        first.setInterpolateMode(mode);
        second.setInterpolateMode(mode);
        for (const vec2& at : positions) {
            SCOPED_TRACE(testing::Message() << ombrel::interpolateModeName(mode) << " at " << at);
            slider.value = vec2(at.x(), 0);
            pad.value = at;
            // Starts from positive zeros, like the mesh after beginFrameUpdate, and adds even the
            // first sample. Copying that sample instead would keep a -0.0 that the addition turns
            // into 0.0, and the bits would differ.
            std::vector<vec2> pushed(3, vec2(0, 0));
            for (const auto* binding : {&first, &second}) {
                const Parameter& owner = binding->parameter();
                // Takes the same route from value to grid position as apply: normalise into the
                // range first, then look up the segment and the offset in it.
                const ombrel::AxisPosition where = owner.findSurroundingAxisPoints(owner.normalizedValue(owner.value));
                const Deformation sample = binding->sample(where.index, where.offset);
                for (std::size_t i = 0; i < pushed.size(); ++i) {
                    pushed[i].x() += sample.offsets[i].x();
                    pushed[i].y() += sample.offsets[i].y();
                }
            }
            // Clears what the previous position added; without it the deformations would pile up
            // over the loop.
            mesh.beginFrameUpdate();
            slider.apply();
            pad.apply();
            EXPECT_EQ(bits(mesh.deformation), bits(pushed));
        }
    }

    // Between keypoints 1 and 2; the first of them, one offset short, makes
    // a sample that is short too.
    first.valueAt(vec2u(1, 0)).offsets.pop_back();
    // Normalised this is (0.6 + 0.5) / 2 = 0.55, between the points 0.3 and 0.7. The shortened
    // keypoint is the left operand, so the sample has two offsets for three vertices.
    slider.value = vec2(0.6f, 0);
    mesh.beginFrameUpdate();
    EXPECT_EQ(failure([&] { slider.apply(); }), "Mismatched lengths");
    // The length is checked before anything is added, so a refused binding leaves no partly
    // deformed mesh behind.
    EXPECT_EQ(mesh.deformation, std::vector<vec2>(3, vec2(0, 0)));
}

// A puppet whose one mesh has three vertices and whose deformation keypoints
// have `offsets` offsets each.
std::string meshPuppet(int offsets, const char* more = "") {
    // All four keypoints of the 2 x 2 grid share this text. The argument more goes in directly
    // after the first binding, inside the array, so it must bring its own leading comma.
    std::string keypoint = "[";
    for (int i = 0; i < offsets; ++i) keypoint += i ? ",[1,2]" : "[1,2]";
    keypoint += "]";
    return R"({"meta":{"name":"m","version":"1"},"nodes":{"uuid":1,"enabled":true,"zsort":0,"children":[)"
           R"({"type":"MeshNode","uuid":2,"name":"Face","enabled":true,"zsort":0,)"
           R"("mesh":{"verts":[0,0,10,0,0,10],"indices":[0,1,2]}}]},)"
           R"("param":[{"uuid":9,"name":"Mouth","axis_points":[[0,1],[0,1]],"bindings":[)"
           R"({"node":2,"param_name":"deform","values":[[)" +
           keypoint + "," + keypoint + "],[" + keypoint + "," + keypoint +
           R"(]],"isSet":[[true,false],[true,false]]})" + more + "]}]}";
}

TEST_F(DeformationBindingDisplay, KeypointLengthsAreCheckedAgainstTheMeshAtLoad) {
    const auto load = [](const std::string& json) {
        // The document is parsed inside the action, so it stays alive while the puppet is read,
        // and a parse error would show up as a message too.
        return failure([&] {
            const auto doc = ombrel::json::Document::parse(json);
            static_cast<void>(ombrel::deserializePuppet(doc.root()));
        });
    };
    EXPECT_EQ(load(meshPuppet(3)), "");
    // Loading stops at the first keypoint that does not fit and names the target by its node name.
    // The check needs the mesh, so it can only take place once the binding's node has been found.
    EXPECT_EQ(load(meshPuppet(2)),
              "Parameter \"Mouth\": the deformation keypoint [0][0]: A deformation of 2 offsets targets "
              "\"Face\", whose mesh has 3 vertices");
    // A binding whose node is gone is dropped before it could be checked.
    EXPECT_EQ(load(meshPuppet(3, R"(,{"node":77,"param_name":"deform","values":[[[],[]],[[],[]]],)"
                                 R"("isSet":[[false,false],[false,false]]})")),
              "");
}

TEST_F(DeformationBindingDisplay, ReadsAndWritesOffsets) {
    const auto doc = ombrel::json::Document::parse(meshPuppet(3));
    const auto puppet = ombrel::deserializePuppet(doc.root());
    const auto& binding = dynamic_cast<const DeformationParameterBinding&>(*puppet->parameters[0]->bindings()[0]);
    // After loading a whole puppet the binding is tied to its node and no longer knows just the
    // id.
    EXPECT_EQ(binding.targetNode()->name, "Face");
    // This keypoint is flagged unset in the JSON, yet its stored offsets are there to read.
    EXPECT_EQ(binding.valueAt(vec2u(1, 1)).offsets, std::vector<vec2>(3, vec2(1, 2)));
    ombrel::json::Writer writer;
    binding.serialize(writer);
    // Values are written for unset keypoints as well, so the grid stays complete and the flags
    // alone tell sources from filled ones.
    EXPECT_EQ(writer.text(), R"({"node":2,"param_name":"deform","values":[[[[1,2],[1,2],[1,2]],[[1,2],[1,2],[1,2]]],)"
                             R"([[[1,2],[1,2],[1,2]],[[1,2],[1,2],[1,2]]]],)"
                             R"("isSet":[[true,false],[true,false]],"interpolate_mode":"Linear"})");
}

}  // namespace
