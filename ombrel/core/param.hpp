// Parameters: a puppet's one- or two-axis controls. A parameter holds the
// value set from outside, merges what was pushed into it during the frame,
// normalises the result into its range, locates it on its grid of axis points
// and hands that position to every binding it owns, which turns it into node
// offsets or mesh deformations. Also the JSON form of a parameter, the axis
// point editing that reshapes the bindings' grids, the enumerations of merge
// and interpolation modes, and the factory through which the puppet reader
// makes parameters. Depends on the JSON layer; the bindings are in
// ombrel/core/param/binding.hpp.
//
// The runtime finds a parameter once (Puppet::findParameterIndex) and then
// writes `value` every frame; the next Puppet::update applies it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel {

class Node;
class Puppet;
class ParameterBinding;

// How a pushed value joins the parameter's value. Written by member name
// ("Additive" ...); read from that name or its lower-case form.
enum class ParamMergeMode : std::int32_t {
    additive = 0,
    weighted = 1,
    multiplicative = 2,
    forced = 3,
    // The parameter's own merge mode.
    passthrough = 4,
};

// How bindings (and animation lanes) interpolate between keypoints. Written
// and read by exact member name ("Nearest", "Linear", ..., "COUNT").
enum class InterpolateMode : std::int32_t {
    nearest = 0,
    linear = 1,
    stepped = 2,
    cubic = 3,
    bezier = 4,
    count = 5,
};

std::string_view mergeModeName(ParamMergeMode mode);
// Raises "Unable to deserialize string 'TEXT' to ParamMergeModeAllowed
// keys:allowedKeys" for any other text, null or a non-string.
ParamMergeMode readMergeMode(json::Value value);
std::string_view interpolateModeName(InterpolateMode mode);
// Raises the same message with "InterpolateMode".
InterpolateMode readInterpolateMode(json::Value value);

// The values pushed in one merge family during a frame. The arrays keep their
// storage between frames and grow in steps of 8; `count` is the fill mark.
struct ValueAccumulator {
    std::vector<omath::vec2> values;
    std::vector<float> weights;
    std::int32_t count = 0;
};

// Where a normalised position lies on the axis-point grid: the keypoint at or
// before it on each axis and the fraction towards the next one (NaN on an
// axis with fewer than two points, and on axis 1 of a one-axis parameter).
struct AxisPosition {
    omath::vec2u index;
    omath::vec2 offset;
};

class Parameter {
  public:
    // The class defaults: uuid 0, no name, one axis, range 0 to 1, axis points
    // [0, 1] on both axes, mode Additive, no bindings.
    Parameter();
    // A new uuid, `parameterName`, one axis or `twoAxes`; a one-axis parameter has the single
    // point 0 on axis 1.
    Parameter(std::string parameterName, bool twoAxes);
    virtual ~Parameter();
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // The members: "uuid", "name", "is_vec2", "min", "max", "defaults",
    // "axis_points", "merge_mode", "bindings".
    virtual void serializeSelf(json::Writer& writer) const;
    void serialize(json::Writer& writer) const;
    // "uuid" and "name" are required; the other keys are read when present, a
    // value of the wrong kind being ignored. A bad "merge_mode", an axis point
    // that is no number and a binding's errors raise. Reports no error.
    virtual json::Status deserialize(json::Value object);
    virtual void rebuildAfterLoad(Puppet& puppet);
    // value = defaults; bindings whose node is not in the puppet are dropped,
    // the others linked.
    virtual void linkAfterLoad(Puppet& puppet);
    // A copy named NAME + " (Copy)" with a new uuid, the same range, axis
    // points and bindings (keypoints copied).
    virtual std::unique_ptr<Parameter> duplicate() const;

    // Once per frame: merges the pushes into `value`, normalises, and calls
    // every binding with the position found. Nothing when not `active`.
    virtual void apply();
    // One contribution for the next apply (Forced sets `value` at once).
    virtual void pushValue(omath::vec2 pushed, ParamMergeMode mode, float weight = 1.0f);
    // The same on one axis; the other component takes its family's neutral.
    virtual void pushAxisValue(unsigned axis, float pushed, ParamMergeMode mode, float weight = 1.0f);

    omath::vec2 currentNormalizedValue() const { return normalizedValue(value); }
    void setNormalizedValue(omath::vec2 normalized) { value = fromNormalized(normalized); }
    AxisPosition findSurroundingAxisPoints(omath::vec2 normalized) const;
    // Per axis (v - min) / (max - min), clamped to [0, 1] (NaN stays NaN).
    omath::vec2 normalizedValue(omath::vec2 v) const;
    // Per axis (max - min) * n + min, not clamped.
    omath::vec2 fromNormalized(omath::vec2 normalized) const;
    float normalizedAxisValue(unsigned axis, float v) const;
    float fromNormalizedAxis(unsigned axis, float normalized) const;

    std::uint32_t axisPointCount(unsigned axis) const;
    const std::vector<float>& axisPoints(unsigned axis) const;
    // Replaces an axis list of a parameter that has no bindings yet (their
    // grids follow the axis points; with bindings use the editing below).
    void setAxisPoints(unsigned axis, std::vector<float> points);
    // Editing: each changes one axis list, then every binding's grid alike.
    virtual void insertAxisPoint(unsigned axis, float position);
    // Moves an inner point to a position strictly inside the axis; its
    // keypoints move along when it passes a neighbour.
    virtual void moveAxisPoint(unsigned axis, unsigned oldIndex, float newPosition);
    virtual void deleteAxisPoint(unsigned axis, unsigned index);
    // Reverses the list and maps every point p to 1 - p.
    virtual void reverseAxis(unsigned axis);

    // The normalised position of a keypoint, and the same in range.
    omath::vec2 keypointValue(omath::vec2u point) const;
    omath::vec2 keypointValueInRange(omath::vec2u point) const;
    // The nearest axis point (the lowest index on a tie; 0 for an empty axis).
    unsigned closestAxisPointIndex(unsigned axis, float position) const;
    omath::vec2u closestKeypoint() const { return closestKeypointTo(value); }
    omath::vec2u closestKeypointTo(omath::vec2 v) const;
    omath::vec2 closestKeypointValue() const { return keypointValueInRange(closestKeypoint()); }
    omath::vec2 closestKeypointValueTo(omath::vec2 v) const {
        return keypointValueInRange(closestKeypointTo(v));
    }

    std::span<const std::unique_ptr<ParameterBinding>> bindings() const noexcept { return bindings_; }
    // The first binding on that very node with that target name, or null.
    ParameterBinding* getBinding(const Node& node, std::string_view targetName) const;
    bool hasBinding(const Node& node, std::string_view targetName) const {
        return getBinding(node, targetName) != nullptr;
    }
    bool hasAnyBinding(const Node& node) const;
    // A new binding ("deform" makes a deformation binding), cleared; with
    // `setZero` the keypoint lying at (0, 0) in range, if any, is reset.
    // Not added to the list.
    std::unique_ptr<ParameterBinding> createBinding(Node& node, std::string targetName, bool setZero);
    ParameterBinding& getOrAddBinding(Node& node, std::string targetName, bool setZero);
    ParameterBinding& addBinding(std::unique_ptr<ParameterBinding> binding);
    // Takes the binding out of the list (the rest keep their order) and hands
    // it back; null when it is not there.
    std::unique_ptr<ParameterBinding> removeBinding(const ParameterBinding& binding);

    // lowerCaseName from name.
    void computeDerivedName();

    const ValueAccumulator& additiveAccumulator() const noexcept { return additive_; }
    const ValueAccumulator& multiplicativeAccumulator() const noexcept { return multiplicative_; }

    std::uint32_t uuid = 0;
    std::string name;
    std::string lowerCaseName;
    // When false, apply does nothing and the pushes wait.
    bool active = true;
    // Set from outside, in the parameter's own units; axis 0 in x, axis 1 in y.
    omath::vec2 value{0, 0};
    // The merged value of the last apply.
    omath::vec2 latest{0, 0};
    // What Passthrough pushes use.
    ParamMergeMode mergeMode = ParamMergeMode::additive;
    // The value the parameter takes when its puppet has been loaded.
    omath::vec2 defaults{0, 0};
    bool isVec2 = false;
    omath::vec2 min{0, 0};
    omath::vec2 max{1, 1};

  private:
    std::vector<float>& axisList(unsigned axis);

    ValueAccumulator additive_;
    ValueAccumulator multiplicative_;
    std::array<std::vector<float>, 2> axisPoints_{std::vector<float>{0, 1}, std::vector<float>{0, 1}};
    std::vector<std::unique_ptr<ParameterBinding>> bindings_;
    // A uuid this parameter drew itself, given back when it goes.
    std::uint32_t drawnUuid_;
};

// Makes one parameter from one element of the puppet's "param" array.
using ParameterFactory = std::function<std::unique_ptr<Parameter>(json::Value)>;

// A Parameter with the class defaults, read by its deserialize.
std::unique_ptr<Parameter> defaultParameterFactory(json::Value value);
// The factory in force for this thread (at first defaultParameterFactory).
const ParameterFactory& parameterFactory();
void setParameterFactory(ParameterFactory factory);

}  // namespace ombrel
