// Reading a binding's grids and mode from JSON, and writing them back.
#include "ombrel/core/param/binding_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/needs.hpp"
#include "support/param_binding.hpp"

namespace {

using ombrel::InterpolateMode;
using ombrel::Parameter;
using testing_support::failure;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Wraps one binding's JSON in a whole parameter and returns the text of the failure, or an empty
// string when reading succeeds. The default axis points ask for a grid of two rows with one
// keypoint each.
std::string readFailure(const std::string& binding, const char* axisPoints = "[[0,1],[0]]") {
    const auto doc =
        ombrel::json::Document::parse(R"({"uuid":1,"name":"P","axis_points":)" + std::string(axisPoints) +
                                      R"(,"bindings":[)" + binding + "]}");
    Parameter parameter;
    return failure([&] { static_cast<void>(parameter.deserialize(doc.root())); });
}

TEST(BindingReading, GridShapesAndModeNamesAreChecked) {
    const std::string values = R"("values":[[1],[2]],"isSet":[[true],[false]])";
    const std::string node = R"({"node":5,"param_name":"transform.t.x",)";
    // A binding that gives no interpolation mode is accepted.
    EXPECT_EQ(readFailure(node + values + "}"), "");
    EXPECT_EQ(readFailure(node + values + R"(,"interpolate_mode":"COUNT"})"), "");
    // Mode names are matched by case: "Linear" is what gets written, and "linear" is refused. A
    // null mode, tried next, is reported as an empty name.
    EXPECT_EQ(readFailure(node + values + R"(,"interpolate_mode":"linear"})"),
              "Unable to deserialize string 'linear' to InterpolateModeAllowed keys:allowedKeys");
    EXPECT_EQ(readFailure(node + values + R"(,"interpolate_mode":null})"),
              "Unable to deserialize string '' to InterpolateModeAllowed keys:allowedKeys");
    // The shape of the values is checked before the flags are looked at, so a string in place of
    // the flag grid goes unreported here.
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2],[3]],"isSet":"anything"})"),
              "Mismatched X value count");
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2,3]],"isSet":[[true],[true]]})"),
              "Mismatched Y value count");
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2]],"isSet":[[true]]})"), "Mismatched X isSet_ count");
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2]],"isSet":[[true],[]]})"), "Mismatched Y isSet_ count");
    // A grid of the wrong kind is passed over and so has no rows.
    EXPECT_EQ(readFailure(node + R"("values":{},"isSet":[[true],[true]]})"), "Mismatched X value count");
    // With no points on axis 0 the grid has zero rows, so empty arrays are the right shape.
    EXPECT_EQ(readFailure(node + R"("values":[],"isSet":[]})", "[[],[0]]"), "");
    EXPECT_EQ(readFailure(node + R"("isSet":[[true],[true]]})"), R"(Empty value: "values" is missing)");
    EXPECT_EQ(readFailure(R"({"param_name":"transform.t.x",)" + values + "}"),
              R"(Empty value: "node" is missing)");
    // Once the shapes fit, a bad element is reported with its parameter, row and column, binding
    // name and node, enough to find it in a large document.
    EXPECT_EQ(
        readFailure(node + R"("values":[[1],["x"]],"isSet":[[true],[true]]})"),
        "Parameter \"P\": the keypoint [1][0] of its \"transform.t.x\" binding of node 5 is not a number");
    // Flags have to be JSON booleans; the number 1 is not converted to true.
    EXPECT_EQ(readFailure(node + R"("values":[[1],[2]],"isSet":[[true],[1]]})"),
              "Parameter \"P\": the keypoint [1][0] of its \"transform.t.x\" binding of node 5 is not true "
              "or false");
}

// The text "nan" stands for a NaN keypoint in both directions. That keypoint is not a source, yet
// it comes back as NaN: reading keeps stored values as they are and does not fill them from the
// 2.5 beside it.
TEST(BindingReading, WritesBackWhatItReadWithTheLinearDefault) {
    const auto doc = ombrel::json::Document::parse(
        R"({"uuid":1,"name":"P","axis_points":[[0,1],[0]],"bindings":[)"
        R"({"node":5,"param_name":"zSort","values":[["nan"],[2.5]],"isSet":[[false],[true]]}]})");
    Parameter parameter;
    static_cast<void>(parameter.deserialize(doc.root()));
    ASSERT_EQ(parameter.bindings().size(), 1u);
    const ombrel::ParameterBinding& binding = *parameter.bindings()[0];
    EXPECT_EQ(binding.interpolateMode(), InterpolateMode::linear);
    // There is no node with this uuid in the test; the binding keeps the number from the JSON and
    // writes it back.
    EXPECT_EQ(binding.nodeUuid(), 5u);
    EXPECT_EQ(binding.setCount(), 1u);
    ombrel::json::Writer writer;
    binding.serialize(writer);
    // The comparison is on the exact text, so key order matters too. The mode missing from the
    // input is written out as the default.
    EXPECT_EQ(writer.text(), R"({"node":5,"param_name":"zSort","values":[["nan"],[2.5]],)"
                             R"("isSet":[[false],[true]],"interpolate_mode":"Linear"})");
}

// A grid after filling from the keypoints marked set.

}  // namespace
