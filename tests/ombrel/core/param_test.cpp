/*
 * Checks a Parameter from axis lookup and normalisation, through merging of pushed values, to JSON
 * and its bindings. Pushes collect in accumulators until apply() merges them with value into
 * latest, drives the bound nodes from the result and empties the accumulators; a forced push
 * writes value directly instead. The JSON tests go through three helpers that parse a parameter,
 * write one back as text, or return the message of the error that reading raised. The binding
 * tests rely on a parameter creating a binding and taking it over in two separate steps.
 */
#include "ombrel/core/param.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ombrel/core/nodes/node.hpp"
#include "ombrel/core/param/binding_kinds.hpp"
#include "ombrel/core/uuid.hpp"

namespace {

using omath::vec2;
using omath::vec2u;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::ParamMergeMode;
using ombrel::ValueParameterBinding;

// Serves both as an input and as an expected offset. Since it never equals itself, results are
// checked with same() or std::isnan.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The parsed document is local to this call, so the tests use the returned parameter after the
// document has gone.
std::unique_ptr<Parameter> read(const std::string& json) {
    const auto doc = ombrel::json::Document::parse(json);
    return ombrel::parameterFactory()(doc.root());
}

// Gives the exact text, so comparisons against it also fix the order of the keys and the number
// format.
std::string written(const Parameter& parameter) {
    ombrel::json::Writer writer;
    parameter.serialize(writer);
    return writer.text();
}

// Returns an empty string when reading succeeds, so a test that expects a message fails if nothing
// was thrown.
std::string failure(const std::string& json) {
    try {
        static_cast<void>(read(json));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Offsets compare as equal when both are NaN.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST(Parameter, FindsTheSurroundingAxisPoints) {
    // The points and n are used for both axes. The index is that of the segment's lower point, and
    // the offset is the position within that segment as a fraction of its length.
    struct Case {
        std::vector<float> points;
        float n;
        std::uint32_t index;
        float offset;
    };
    // Offsets are not clamped: 0 on {0.25, 1} gives (0 - 0.25) / 0.75 = -1/3, and 1 on {0, 0.5}
    // gives 1 / 0.5 = 2. The last point has no segment of its own, so 1 on {0, 0.5, 1} is offset 1
    // of segment 1. A NaN input lands in the last segment, and fewer than two points form no
    // segment, which gives index 0 with a NaN offset.
    const Case cases[] = {
        {{0, 1}, 0.5f, 0, 0.5f}, {{0, 0.5f, 1}, 0.5f, 1, 0},  // an inner point starts the next segment
        {{0, 0.5f, 1}, 1, 1, 1}, {{0, 0.5f, 1}, 0, 0, 0},     {{0.25f, 1}, 0, 0, -1.0f / 3},
        {{0, 0.5f}, 1, 0, 2},    {{0, 0.5f, 1}, nan, 1, nan}, {{0.5f}, 0.2f, 0, nan},
        {{}, 0.2f, 0, nan},
    };
    for (const Case& c : cases) {
        Parameter parameter("P", true);
        parameter.setAxisPoints(0, c.points);
        parameter.setAxisPoints(1, c.points);
        const ombrel::AxisPosition at = parameter.findSurroundingAxisPoints(vec2(c.n, c.n));
        EXPECT_EQ(at.index, vec2u(c.index, c.index)) << c.n;
        EXPECT_TRUE(same(at.offset.x(), c.offset) && same(at.offset.y(), c.offset))
            << c.n << " gave " << at.offset;
    }
    // One axis: axis 1 is not searched.
    Parameter slider("S", false);
    const ombrel::AxisPosition at = slider.findSurroundingAxisPoints(vec2(0.5f, 0.5f));
    EXPECT_EQ(at.index, vec2u(0, 0));
    EXPECT_EQ(at.offset.x(), 0.5f);
    // The NaN tells a caller that there is no position along axis 1; an offset of 0 would read as
    // the first keypoint.
    EXPECT_TRUE(std::isnan(at.offset.y()));
}

TEST(Parameter, NormalisesIntoItsRangeAndClamps) {
    Parameter parameter("P", true);
    parameter.min = vec2(-1, 0);
    parameter.max = vec2(1, 4);
    EXPECT_EQ(parameter.normalizedValue(vec2(0, 1)), vec2(0.5f, 0.25f));
    // Unclamped this would be (3 / 2, -1 / 4).
    EXPECT_EQ(parameter.normalizedValue(vec2(2, -1)), vec2(1, 0));
    // NaN passes through the clamp instead of being pulled to 0 or 1.
    EXPECT_TRUE(std::isnan(parameter.normalizedValue(vec2(nan, 0)).x()));
    // The way back does not clamp: -1 + 2 x 2 = 3 lies beyond max.
    EXPECT_EQ(parameter.fromNormalized(vec2(2, 0.5f)), vec2(3, 2));
    EXPECT_EQ(parameter.normalizedAxisValue(1, 3), 0.75f);
    EXPECT_EQ(parameter.fromNormalizedAxis(0, 0.25f), -0.5f);
    parameter.value = vec2(0.5f, 3);
    EXPECT_EQ(parameter.currentNormalizedValue(), vec2(0.75f, 0.75f));
    parameter.setNormalizedValue(vec2(0, 1));
    EXPECT_EQ(parameter.value, vec2(-1, 4));
    // An empty range divides by zero: the value at min gives NaN.
    parameter.max = parameter.min;
    EXPECT_TRUE(std::isnan(parameter.normalizedValue(parameter.min).x()));
    // Above an empty range the division gives infinity, which the clamp turns into 1.
    EXPECT_EQ(parameter.normalizedValue(vec2(5, 5)), vec2(1, 1));
}

// The arguments of one pushValue call, in order.
struct Push {
    vec2 value;
    ParamMergeMode mode;
    float weight;
};

TEST(Parameter, MergesWhatWasPushed) {
    using enum ParamMergeMode;
    // value and ownMode set up the parameter before the pushes; latest is what the first apply()
    // must produce.
    struct Case {
        vec2 value;
        ParamMergeMode ownMode;
        std::vector<Push> pushes;
        vec2 latest;
        const char* what;
    };
    // Several cases are chosen so that a different rule would give a different number. Multiplying
    // 2 and 4 together would give 8, not the mean 3, and their weights of 0 would wipe the result
    // out if they counted. Sum before mean gives (1 + 1) x 2 = 4 and (2 + 1) x 3 = 9. The
    // passthrough push of 3 multiplies the added 1, whereas treating it as additive would give 4.
    const Case cases[] = {
        {{0.25f, 0}, additive, {{{0.25f, 0}, additive, 1}}, {0.5f, 0}, "an additive push adds"},
        {{0, 0},
         additive,
         {{{1, 1}, additive, 0.1f}, {{1, 1}, additive, 3}},
         {2, 2},
         "additive pushes ignore their weights"},
        {{1, 1}, additive, {{{2, 2}, weighted, 0.5f}}, {1, 1}, "one weighted push: 2 x 0.5 / 1"},
        {{1, 1},
         additive,
         {{{2, 2}, multiplicative, 0}, {{4, 4}, multiplicative, 0}},
         {3, 3},
         "multiplicative pushes take the mean, not the product"},
        {{1, 2},
         additive,
         {{{1, 1}, additive, 1}, {{2, 3}, multiplicative, 1}},
         {4, 9},
         "the sum is multiplied by the mean"},
        {{0, 0},
         multiplicative,
         {{{1, 1}, additive, 1}, {{3, 3}, passthrough, 1}},
         {3, 3},
         "passthrough takes the parameter's mode"},
        {{0.5f, 0.5f},
         passthrough,
         {{{3, 3}, passthrough, 1}},
         {0.5f, 0.5f},
         "passthrough on a passthrough parameter changes nothing"},
    };
    for (const Case& c : cases) {
        Parameter parameter("P", true);
        parameter.value = c.value;
        parameter.mergeMode = c.ownMode;
        for (const Push& push : c.pushes) parameter.pushValue(push.value, push.mode, push.weight);
        parameter.apply();
        EXPECT_EQ(parameter.latest, c.latest) << c.what;
        // Merging writes to latest alone. If value took the result, additive pushes would pile up
        // from frame to frame.
        EXPECT_EQ(parameter.value, c.value) << c.what;
        // The next frame starts from nothing pushed.
        parameter.apply();
        // With the accumulators emptied by the first apply(), latest falls back to value.
        EXPECT_EQ(parameter.latest, c.value) << c.what;
    }
}

TEST(Parameter, ForcedPushesSetTheValueAndInactiveParametersWait) {
    Parameter parameter("P", true);
    // A forced push takes effect at once, without apply(), and its weight of 0 plays no part.
    parameter.pushValue(vec2(0.7f, 0.2f), ParamMergeMode::forced, 0);
    EXPECT_EQ(parameter.value, vec2(0.7f, 0.2f));
    parameter.apply();
    EXPECT_EQ(parameter.value, vec2(0.7f, 0.2f));
    parameter.pushAxisValue(1, 0.9f, ParamMergeMode::forced);
    // A forced push on one axis leaves the other as it was, here 0.7.
    EXPECT_EQ(parameter.value, vec2(0.7f, 0.9f));

    Node node;
    ValueParameterBinding& binding = dynamic_cast<ValueParameterBinding&>(
        parameter.addBinding(parameter.createBinding(node, "transform.t.x", false)));
    // Setting these two keypoints also fills the pair at axis 1's other end with the same 0 and
    // 10, so the output depends on x alone.
    binding.setValueAt(vec2u(0, 0), 0);
    binding.setValueAt(vec2u(1, 0), 10);
    parameter.active = false;
    parameter.pushValue(vec2(0.1f, 0), ParamMergeMode::additive);
    parameter.apply();
    EXPECT_EQ(node.offsetTransform.translation.x(), 0);
    // While the parameter is inactive, apply() neither moves the node nor discards the push, which
    // waits for the next active frame.
    EXPECT_EQ(parameter.additiveAccumulator().count, 1);
    parameter.active = true;
    parameter.apply();
    // The waiting push now counts: 0.7 + 0.1 = 0.8 on x, while y stays at 0.9. The range is 0 to
    // 1, so the node gets 0.8 x 10 = 8.
    EXPECT_EQ(parameter.latest, vec2(0.8f, 0.9f));
    EXPECT_EQ(parameter.additiveAccumulator().count, 0);
    EXPECT_FLOAT_EQ(node.offsetTransform.translation.x(), 8.0f);
}

// A push on one axis still stores a vec2. The other axis gets 0 for an additive push and 1 for a
// weighted one, and that 1 is scaled by the weight too, which is why x is halved below.
TEST(Parameter, AxisPushesCarryTheirFamilysNeutralAndAccumulatorsGrowByEight) {
    Parameter parameter("P", true);
    parameter.value = vec2(1, 2);
    parameter.pushAxisValue(0, 3, ParamMergeMode::additive);
    parameter.pushAxisValue(1, 4, ParamMergeMode::weighted, 0.5f);
    parameter.apply();
    // (1 + 3, 2 + 0) times ((1 x 0.5) / 1, (4 x 0.5) / 1).
    EXPECT_EQ(parameter.latest, vec2(2, 4));
    EXPECT_THROW(parameter.pushAxisValue(2, 1, ParamMergeMode::additive), ombrel::Error);

    for (int i = 0; i < 8; ++i) parameter.pushValue(vec2(1, 1), ParamMergeMode::multiplicative);
    // The size of values is the room reserved, not the number of pushes, which is held in count.
    // Eight pushes fill the first block and the ninth adds another to values and weights alike.
    EXPECT_EQ(parameter.multiplicativeAccumulator().values.size(), 8u);
    parameter.pushValue(vec2(1, 1), ParamMergeMode::multiplicative);
    EXPECT_EQ(parameter.multiplicativeAccumulator().values.size(), 16u);
    EXPECT_EQ(parameter.multiplicativeAccumulator().weights.size(), 16u);
    parameter.apply();
    // apply() resets the count but keeps the storage, so later frames can reuse it.
    EXPECT_EQ(parameter.multiplicativeAccumulator().values.size(), 16u);
}

TEST(Parameter, ReadsDefaultsForWhatIsAbsentAndWritesEveryKey) {
    const auto parameter = read(R"({"uuid":4,"name":"Mouth:: Shape"})");
    EXPECT_EQ(parameter->uuid, 4u);
    EXPECT_FALSE(parameter->isVec2);
    EXPECT_EQ(parameter->min, vec2(0, 0));
    EXPECT_EQ(parameter->max, vec2(1, 1));
    // Even a parameter with one axis carries points for axis 1, and they are written out as well.
    EXPECT_EQ(parameter->axisPoints(1), (std::vector<float>{0, 1}));
    EXPECT_EQ(written(*parameter),
              R"({"uuid":4,"name":"Mouth:: Shape","is_vec2":false,"min":[0,0],"max":[1,1],)"
              R"("defaults":[0,0],"axis_points":[[0,1],[0,1]],"merge_mode":"Additive","bindings":[]})");

    // Every key differs from its default, so a key that was dropped on reading would show up in
    // the text. An infinite bound travels as the string "inf".
    const std::string full =
        R"({"uuid":5,"name":"Head:: Yaw-Pitch","is_vec2":true,"min":[-1,-2],"max":[1,"inf"],)"
        R"("defaults":[0.5,0],"axis_points":[[0,0.25,1],[0.5]],"merge_mode":"Weighted","bindings":[]})";
    EXPECT_EQ(written(*read(full)), full);
}

TEST(Parameter, ReadingRules) {
    // Wrong kinds are ignored; a single axis row keeps axis 1's default.
    const auto lenient = read(R"({"uuid":"7","name":"P","is_vec2":1,"min":5,"max":[2],)"
                              R"("axis_points":[[0,0.5,1]],"defaults":null,"merge_mode":"forced",)"
                              R"("bindings":[{"node":5,"values":[],"isSet":[]}]})");
    // A uuid of the wrong kind reads as 0, whereas a missing one throws, as checked further down.
    EXPECT_EQ(lenient->uuid, 0u);
    EXPECT_FALSE(lenient->isVec2);
    EXPECT_EQ(lenient->min, vec2(0, 0));
    // A short array replaces just the components it has: x becomes 2 and y keeps the default 1.
    EXPECT_EQ(lenient->max, vec2(2, 1));
    EXPECT_EQ(lenient->axisPoints(0), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(lenient->axisPoints(1), (std::vector<float>{0, 1}));
    EXPECT_EQ(lenient->mergeMode, ParamMergeMode::forced);
    EXPECT_TRUE(lenient->bindings().empty());
    // Reading accepts the lower-case spelling, but writing uses the capitalised one. "FORCED"
    // below matches neither and throws.
    EXPECT_NE(written(*lenient).find(R"("merge_mode":"Forced")"), std::string::npos);

    // A null row empties its axis, while a null in place of the whole array keeps the defaults.
    // Rows past the second are ignored. A null name reads as empty, though an absent one throws.
    const auto rows = read(R"({"uuid":1,"name":null,"axis_points":[null,[0.5],[9]]})");
    EXPECT_EQ(rows->name, "");
    EXPECT_TRUE(rows->axisPoints(0).empty());
    EXPECT_EQ(rows->axisPoints(1), std::vector<float>{0.5f});
    EXPECT_EQ(read(R"({"uuid":1,"name":"P","axis_points":null})")->axisPoints(0), (std::vector<float>{0, 1}));

    EXPECT_EQ(failure(R"({"name":"P"})"), R"(Empty value: "uuid" is missing)");
    EXPECT_EQ(failure(R"({"uuid":1})"), R"(Empty value: "name" is missing)");
    EXPECT_EQ(failure(R"({"uuid":1,"name":"P","merge_mode":"FORCED"})"),
              "Unable to deserialize string 'FORCED' to ParamMergeModeAllowed keys:allowedKeys");
    // Unlike most keys of the wrong kind, a merge_mode that is not a string is an error; it is
    // reported as an empty string.
    EXPECT_EQ(failure(R"({"uuid":1,"name":"P","merge_mode":3})"),
              "Unable to deserialize string '' to ParamMergeModeAllowed keys:allowedKeys");
    EXPECT_EQ(failure(R"({"uuid":1,"name":"P","axis_points":[[0,"x"]]})"),
              "Parameter \"P\": axis point 1 of axis 0 is not a number");
}

TEST(Parameter, CreatesBindingsResetAtTheZeroKeypoint) {
    struct Case {
        vec2 min;
        vec2u reset;
        bool anyReset;
    };
    // The keypoint to reset is the one at parameter value 0. With min -1 and max 1, zero
    // normalises to 0.5, which is index 1 on both axes. With min 0.5 it lies outside the range, so
    // no keypoint is set and the reset field goes unused.
    const Case cases[] = {
        {{-1, -1}, {1, 1}, true},
        {{0, 0}, {0, 0}, true},
        {{0.5f, 0.5f}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        Parameter parameter("Pad", true);
        parameter.setAxisPoints(0, {0, 0.5f, 1});
        parameter.setAxisPoints(1, {0, 0.5f, 1});
        parameter.min = c.min;
        Node node;
        const auto binding = parameter.createBinding(node, "transform.s.x", true);
        // createBinding only builds the binding and hands it to the caller; it joins the parameter
        // through addBinding.
        EXPECT_TRUE(parameter.bindings().empty());
        EXPECT_EQ(binding->setCount(), c.anyReset ? 1u : 0u) << c.min;
        if (c.anyReset) {
            EXPECT_TRUE(binding->isSetAt(c.reset)) << c.min;
        }
        // Every keypoint holds the node's default scale.
        for (const auto& row : dynamic_cast<ValueParameterBinding&>(*binding).values()) {
            for (const float v : row) EXPECT_EQ(v, 1);
        }
    }
}

TEST(Parameter, FindsAddsAndRemovesBindings) {
    Parameter parameter("P", false);
    Node a;
    Node b;
    ombrel::ParameterBinding& first = parameter.getOrAddBinding(a, "transform.t.x", false);
    EXPECT_EQ(&parameter.getOrAddBinding(a, "transform.t.x", false), &first);
    // The name picks the class of the binding: "deform" gives a deformation binding, the transform
    // names a value binding.
    ombrel::ParameterBinding& second = parameter.getOrAddBinding(a, "deform", false);
    EXPECT_NE(dynamic_cast<ombrel::DeformationParameterBinding*>(&second), nullptr);
    EXPECT_EQ(parameter.getBinding(a, "transform.t.y"), nullptr);
    EXPECT_TRUE(parameter.hasBinding(a, "deform"));
    EXPECT_TRUE(parameter.hasAnyBinding(a));
    EXPECT_FALSE(parameter.hasAnyBinding(b));
    // Ownership moves to the caller, so first stays a valid reference only while removed is alive.
    // The second removal below still uses it and finds nothing to remove.
    const auto removed = parameter.removeBinding(first);
    EXPECT_EQ(removed.get(), &first);
    EXPECT_EQ(parameter.bindings().size(), 1u);
    EXPECT_EQ(parameter.removeBinding(first), nullptr);

    Parameter other("Q", false);
    // A binding belongs to the parameter that created it and cannot be added to another.
    EXPECT_THROW(other.addBinding(parameter.createBinding(b, "zSort", false)), ombrel::Error);
    // A binding is still attached, and its keypoints follow the axis points, so cutting two points
    // to one is refused. Without bindings, the lookup test sets single-point and empty axes
    // freely.
    EXPECT_THROW(parameter.setAxisPoints(0, {0}), ombrel::Error);
}

TEST(Parameter, DuplicatesWithANewUuidAndEqualKeypoints) {
    Parameter arm("Arm", false);
    arm.min = vec2(-2, 0);
    Node node;
    ValueParameterBinding& binding =
        dynamic_cast<ValueParameterBinding&>(arm.addBinding(arm.createBinding(node, "transform.r.z", false)));
    binding.setValueAt(vec2u(1, 0), 1.5f);
    binding.setValueAt(vec2u(0, 0), -1);
    binding.setInterpolateMode(ombrel::InterpolateMode::cubic);
    // Differs from the default so that the check below can tell that a duplicate does not carry
    // over the current value.
    arm.value = vec2(1, 0);
    auto copy = arm.duplicate();
    EXPECT_EQ(copy->name, "Arm (Copy)");
    EXPECT_NE(copy->uuid, arm.uuid);
    EXPECT_TRUE(ombrel::isUuidTaken(copy->uuid));
    EXPECT_EQ(copy->min, vec2(-2, 0));
    EXPECT_EQ(copy->value, vec2(0, 0));
    ASSERT_EQ(copy->bindings().size(), 1u);
    const auto& copied = dynamic_cast<const ValueParameterBinding&>(*copy->bindings()[0]);
    EXPECT_EQ(copied.values(), binding.values());
    EXPECT_EQ(copied.isSetRef(), binding.isSetRef());
    EXPECT_EQ(copied.interpolateMode(), ombrel::InterpolateMode::cubic);
    // The copied binding drives the same node; only the parameter side is duplicated.
    EXPECT_EQ(copied.targetNode(), &node);
    // Taken before reset(), since the copy is gone afterwards. Destroying a parameter gives its
    // uuid back.
    const std::uint32_t uuid = copy->uuid;
    copy.reset();
    EXPECT_FALSE(ombrel::isUuidTaken(uuid));
}

TEST(Parameter, ClosestKeypoints) {
    Parameter parameter("P", true);
    parameter.setAxisPoints(0, {0, 0.5f, 1});
    parameter.setAxisPoints(1, {0, 1});
    parameter.min = vec2(-1, -1);
    EXPECT_EQ(parameter.closestAxisPointIndex(0, 0.25f), 0u);  // a tie goes to the lower index
    EXPECT_EQ(parameter.closestAxisPointIndex(0, 0.3f), 1u);
    EXPECT_EQ(parameter.closestAxisPointIndex(0, nan), 0u);
    parameter.value = vec2(0.6f, -0.9f);
    // The value normalises to (0.8, 0.05). On axis 0 that is 0.2 from the point 1 and 0.3 from
    // 0.5, so index 2 wins.
    EXPECT_EQ(parameter.closestKeypoint(), vec2u(2, 0));
    EXPECT_EQ(parameter.closestKeypointValue(), vec2(1, -1));
    // Zero normalises to 0.5 on both axes. Axis 0 has a point there, which maps back to 0; on axis
    // 1 it is a tie, so the lower point wins and maps to -1.
    EXPECT_EQ(parameter.closestKeypointValueTo(vec2(0, 0)), vec2(0, -1));
    // This one returns the normalised axis points themselves. Mapped into the range like the two
    // results above, x would be 0.
    EXPECT_EQ(parameter.keypointValue(vec2u(1, 1)), vec2(0.5f, 1));
    EXPECT_THROW(parameter.keypointValue(vec2u(3, 0)), ombrel::Error);
}

TEST(Parameter, KeepsItsLowerCaseNameWithItsName) {
    Parameter parameter("Mouth:: Ä", false);
    // The lower-casing covers letters outside ASCII, which a byte-by-byte conversion would miss.
    EXPECT_EQ(parameter.lowerCaseName, "mouth:: ä");
    const auto loaded = read(R"({"uuid":1,"name":"Eye L"})");
    // The constructor fills lowerCaseName, but reading from JSON leaves it empty.
    EXPECT_EQ(loaded->lowerCaseName, "");
}

}  // namespace
