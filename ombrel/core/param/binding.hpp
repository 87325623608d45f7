// Parameter bindings: one animatable value of one node tied to the keypoint
// grid of a parameter. A binding stores one value per keypoint (values[x][y],
// x on axis 0, y on axis 1), samples it at the parameter's position every
// frame with its interpolation mode and hands the result to its target (the
// two kinds are in binding_kinds.hpp). Here: what every binding has, its JSON
// form, linking to the node by uuid, and keypoint editing, each kept short by
// the grid modules beside it (sampling, JSON grids, the keypoint filler,
// reshaping). Depends on the parameter, node and JSON modules.
//
// Grids always have the parameter's axis-point counts: the reader checks them,
// and the parameter's axis-point editing calls insertKeypoints, moveKeypoints,
// removeKeypoints and reverseAxis here. Sampling never reads outside the grid:
// an axis with a single point is constant along that axis in every mode, and
// an empty grid yields nothing to apply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/nodes/defstack.hpp"
#include "ombrel/core/nodes/node.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/param/keypoint_grid.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel {

class Puppet;

// The target of a binding: the node (null until linked) and its value's name.
struct BindTarget {
    Node* node = nullptr;
    std::string name;
};

class ParameterBinding {
  public:
    virtual ~ParameterBinding();
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;

    Parameter& parameter() const noexcept { return *parameter_; }

    virtual void rebuildAfterLoad(Puppet& puppet) { static_cast<void>(puppet); }
    // The target node becomes the node with the stored uuid (null if none).
    virtual void linkAfterLoad(Puppet& puppet);
    // Samples at the position and hands the result to the target.
    virtual void applyAt(omath::vec2u index, omath::vec2 offset) = 0;
    // Sizes the grids to the parameter, unsets every keypoint and gives each
    // the target's default value.
    virtual void clear() = 0;

    // Keypoint editing: every operation that changes a keypoint or the grid's
    // shape ends by filling the unset keypoints from the set ones. A point or
    // index outside the grid, an axis other than 0, 1 or -1 where one is asked
    // for, and a binding of the other kind raise and change nothing.
    virtual void markSet(omath::vec2u point) = 0;
    virtual void unsetKeypoint(omath::vec2u point) = 0;
    virtual void resetKeypoint(omath::vec2u point) = 0;
    virtual void scaleKeypoint(omath::vec2u point, int axis, float scale) = 0;
    virtual void mirrorKeypoint(omath::vec2u point, int axis) = 0;
    virtual void copyKeypointTo(omath::vec2u source, ParameterBinding& other, omath::vec2u destination) = 0;
    virtual void swapKeypointWith(omath::vec2u source, ParameterBinding& other, omath::vec2u destination) = 0;
    // Reverses the rows (axis 0) or every row (any other axis); no fill.
    virtual void reverseAxis(unsigned axis) = 0;
    // Raises "Interpolation failed to complete" when a keypoint stays unfilled.
    virtual void fillUnsetKeypoints() = 0;
    virtual void moveKeypoints(unsigned axis, unsigned oldIndex, unsigned newIndex) = 0;
    virtual void insertKeypoints(unsigned axis, unsigned index) = 0;
    virtual void removeKeypoints(unsigned axis, unsigned index) = 0;

    bool isSetAt(omath::vec2u point) const;
    // The flags themselves: writing through it changes keypoints without a fill.
    KeypointFlags& isSetRef() noexcept { return isSet_; }
    const KeypointFlags& isSetRef() const noexcept { return isSet_; }
    std::uint32_t setCount() const;

    BindTarget target() const { return BindTarget{targetNode(), targetName_}; }
    const std::string& targetName() const noexcept { return targetName_; }
    // Null until linked, and again once the node is destroyed.
    Node* targetNode() const noexcept { return targetNode_.get(); }
    // The node's uuid as read from the file (0 for a binding made in code).
    std::uint32_t nodeUuid() const noexcept { return nodeUuid_; }
    virtual bool isCompatibleWithNode(const Node& other) const = 0;
    InterpolateMode interpolateMode() const noexcept { return interpolateMode_; }
    void setInterpolateMode(InterpolateMode mode) noexcept { interpolateMode_ = mode; }

    // "node", "param_name", "values", "isSet", "interpolate_mode".
    virtual void serialize(json::Writer& writer) const = 0;
    // Reads the members, then checks the grids against the parameter's axis
    // points; raises "Mismatched X value count" and the like.
    virtual void deserialize(json::Value value) = 0;

  protected:
    explicit ParameterBinding(Parameter& owner) : parameter_(&owner) {}
    void setTarget(Node* node, std::string name);
    // The target node changed.
    virtual void targetChanged() {}

    KeypointFlags isSet_;
    NodeRef<Node> targetNode_;
    std::string targetName_;
    std::uint32_t nodeUuid_ = 0;

  private:
    friend class Parameter;

    Parameter* parameter_;
    InterpolateMode interpolateMode_ = InterpolateMode::linear;
};

// What the two binding kinds share, written once over the value type T (float
// or Deformation).
template <class T>
class ParameterBindingImpl : public ParameterBinding {
  public:
    using Grid = std::vector<std::vector<T>>;

    void applyAt(omath::vec2u index, omath::vec2 offset) override;
    void clear() override;
    void markSet(omath::vec2u point) override;
    void unsetKeypoint(omath::vec2u point) override;
    void resetKeypoint(omath::vec2u point) override;
    // Multiplies the value by the scale (each kind replaces this).
    void scaleKeypoint(omath::vec2u point, int axis, float scale) override;
    void mirrorKeypoint(omath::vec2u point, int axis) override;
    void copyKeypointTo(omath::vec2u source, ParameterBinding& other, omath::vec2u destination) override;
    void swapKeypointWith(omath::vec2u source, ParameterBinding& other, omath::vec2u destination) override;
    void reverseAxis(unsigned axis) override;
    void fillUnsetKeypoints() override;
    void moveKeypoints(unsigned axis, unsigned oldIndex, unsigned newIndex) override;
    void insertKeypoints(unsigned axis, unsigned index) override;
    void removeKeypoints(unsigned axis, unsigned index) override;
    void serialize(json::Writer& writer) const override;
    void deserialize(json::Value value) override;

    // Gives a value the target's default.
    virtual void clearValue(T& value) { static_cast<void>(value); }
    // The keypoint itself: writing through it changes it without a fill.
    T& valueAt(omath::vec2u point);
    const T& valueAt(omath::vec2u point) const;
    const Grid& values() const noexcept { return values_; }
    // Stores a copy, marks the keypoint set, fills.
    virtual void setValueAt(omath::vec2u point, T value);

    // Interpolates at a position in the interpolation mode. Bezier and COUNT
    // sample linearly.
    T sample(omath::vec2u index, omath::vec2 offset) const;
    // In one mode each, whatever the binding's own.
    T sampleNearest(omath::vec2u index, omath::vec2 offset) const;
    T sampleLinear(omath::vec2u index, omath::vec2 offset) const;
    T sampleCubic(omath::vec2u index, omath::vec2 offset) const;
    // Samples in `mode` into `out`, reusing its storage.
    void sampleInto(InterpolateMode mode, omath::vec2u index, omath::vec2 offset, T& out) const;
    virtual void applyToTarget(const T& value) = 0;

  protected:
    // For deformations: adds the sample straight to `out` (the target's
    // deformation) when every keypoint it reads is as long; false, with
    // `out` untouched, otherwise (and always for floats).
    bool addSampleTo(std::vector<omath::vec2>& out, omath::vec2u index, omath::vec2 offset) const;
    using ParameterBinding::ParameterBinding;

    // Raises for a point outside the grid.
    void checkPoint(omath::vec2u point) const;

    Grid values_;

  private:
    T sampled(InterpolateMode mode, omath::vec2u index, omath::vec2 offset) const;

    // What applyAt hands to the target; kept so that a frame allocates nothing.
    T sampled_{};
};

extern template class ParameterBindingImpl<float>;
extern template class ParameterBindingImpl<Deformation>;

}  // namespace ombrel
