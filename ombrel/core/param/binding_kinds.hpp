// The two kinds of parameter binding: a float into a named bindable value of
// a node (ValueParameterBinding), and a deformation into a drawable's
// deformation stack (DeformationParameterBinding, target name "deform"); and
// the choice of kind by target name when a binding is read. Depends on the
// binding module and the drawable.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/nodes/defstack.hpp"
#include "ombrel/core/nodes/node.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/param/binding.hpp"

namespace ombrel {

class Drawable;

class ValueParameterBinding final : public ParameterBindingImpl<float> {
  public:
    // A binding of `owner` to `name` of `node` (null until linked). Not cleared.
    ValueParameterBinding(Parameter& owner, Node* node, std::string name);

    // As the shared applyAt, without a virtual call to hand the value on.
    void applyAt(omath::vec2u index, omath::vec2 offset) override;

    // Scales as the target node defines for its value and the axis.
    void scaleKeypoint(omath::vec2u point, int axis, float scale) override;
    bool isCompatibleWithNode(const Node& other) const override;
    // The target's default for its name (NaN without a node or for a name it lacks).
    void clearValue(float& value) override;
    void applyToTarget(const float& value) override;
};

class DeformationParameterBinding final : public ParameterBindingImpl<Deformation> {
  public:
    static constexpr std::string_view targetNameDeform = "deform";

    DeformationParameterBinding(Parameter& owner, Node* node);

    // Links, then checks every keypoint that sampling can read against the
    // target mesh: a deformation of the wrong length fails the load here
    // rather than the first frame that pushes it.
    void linkAfterLoad(Puppet& puppet) override;
    // As a push of the sample into the target's deformation stack, without
    // the sample being formed on its own.
    void applyAt(omath::vec2u index, omath::vec2 offset) override;
    // Axis 0 scales x, axis 1 y, -1 both.
    void scaleKeypoint(omath::vec2u point, int axis, float scale) override;
    // Both this target and `other` are drawables with as many vertices.
    bool isCompatibleWithNode(const Node& other) const override;
    // One (0, 0) offset per vertex of a drawable target; else unchanged.
    void clearValue(Deformation& value) override;
    // Pushes into a drawable target's deformation stack; nothing for another
    // node. Raises "Enforcement failed" for a target name other than "deform".
    void applyToTarget(const Deformation& value) override;
    void setDeformationAt(omath::vec2u point, std::vector<omath::vec2> offsets);

    Drawable* targetDrawable() const noexcept { return drawable_.get(); }

  private:
    void targetChanged() override;

    NodeRef<Drawable> drawable_;
};

// The binding kind for a target name: a deformation binding for exactly
// "deform", a value binding otherwise. It has no node and is not cleared.
std::unique_ptr<ParameterBinding> makeBinding(Parameter& owner, std::string_view targetName);

}  // namespace ombrel
