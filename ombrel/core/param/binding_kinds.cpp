/*
 * Delivers sampled keypoints to nodes: a float is stored as a named value of the target node, a
 * deformation is added to a drawable's deformation or pushed onto its stack. Sampling and delivery
 * happen within one applyAt call, and without a suitable target nothing is delivered. The
 * deformation kind keeps a second reference, typed as the drawable, that follows the target node
 * and is null for other nodes. Scaling and setting keypoints end in a fill of the unset ones.
 */
#include "ombrel/core/param/binding_kinds.hpp"

#include <algorithm>
#include <utility>

#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/core/param/binding_editing.hpp"
#include "ombrel/core/puppet.hpp"

namespace ombrel {

ValueParameterBinding::ValueParameterBinding(Parameter& owner, Node* node, std::string name)
    : ParameterBindingImpl<float>(owner) {
    setTarget(node, std::move(name));
}

void ValueParameterBinding::scaleKeypoint(omath::vec2u point, int axis, float scale) {
    const float current = valueAt(point);
    const Node* node = targetNode();
    const float scaled =
        node != nullptr ? node->scaleBindableValue(targetName(), current, axis, scale) : current * scale;
    // Storing through setValueAt turns a filled-in keypoint into a set one, so scaling it also
    // changes what the unset ones are filled from.
    setValueAt(point, scaled);
}

bool ValueParameterBinding::isCompatibleWithNode(const Node& other) const {
    return other.hasBindableValue(targetName());
}

void ValueParameterBinding::clearValue(float& value) {
    const Node* node = targetNode();
    value = node != nullptr ? node->defaultBindableValue(targetName()) : keypoints::newEntry<float>();
}

void ValueParameterBinding::applyAt(omath::vec2u index, omath::vec2 offset) {
    // The target keeps its current value here, rather than receiving the empty value that sampling
    // such a grid would give.
    if (values_.empty() || values_[0].empty()) return;
    float value = 0;
    sampleInto(interpolateMode(), index, offset, value);
    ValueParameterBinding::applyToTarget(value);
}

void ValueParameterBinding::applyToTarget(const float& value) {
    if (Node* node = targetNode()) node->setBindableValue(targetName(), value);
}

DeformationParameterBinding::DeformationParameterBinding(Parameter& owner, Node* node)
    : ParameterBindingImpl<Deformation>(owner) {
    // Called in this constructor's body, when drawable_ exists and a virtual call to targetChanged
    // reaches this class's override.
    setTarget(node, std::string(targetNameDeform));
}

void DeformationParameterBinding::targetChanged() { drawable_ = dynamic_cast<Drawable*>(targetNode()); }

void DeformationParameterBinding::linkAfterLoad(Puppet& puppet) {
    // Must come first: drawable_ follows from the node found here, and without it the check below
    // would be skipped.
    ParameterBinding::linkAfterLoad(puppet);
    const Drawable* target = drawable_.get();
    if (target == nullptr) return;
    // A one-axis parameter samples the first entry of each row only.
    const bool twoAxes = parameter().isVec2;
    for (std::size_t x = 0; x < values_.size(); ++x) {
        // The minimum keeps an empty row at zero columns, so its missing first entry is not read.
        const std::size_t columns = twoAxes ? values_[x].size() : std::min<std::size_t>(values_[x].size(), 1);
        for (std::size_t y = 0; y < columns; ++y) {
            if (const json::Status problem = target->deformationProblem(values_[x][y])) {
                throw json::Error(platform::format("Parameter \"%s\": the deformation keypoint [%s][%s]: %s",
                                                   parameter().name, x, y, problem->message));
            }
        }
    }
}

// Scaling the offset (2, 3) by 2 gives (4, 3) for axis 0, (2, 6) for axis 1 and (4, 6) for -1. A
// refused axis throws before anything is stored.
void DeformationParameterBinding::scaleKeypoint(omath::vec2u point, int axis, float scale) {
    omath::vec2 factor(scale, scale);
    switch (axis) {
        case 0: factor.y() = 1; break;
        case 1: factor.x() = 1; break;
        case -1: break;
        default: keypoints::refuseAxis(axis);
    }
    setValueAt(point, valueAt(point) * factor);
}

bool DeformationParameterBinding::isCompatibleWithNode(const Node& other) const {
    const auto* drawable = dynamic_cast<const Drawable*>(&other);
    const Drawable* target = drawable_.get();
    // Offsets go by vertex, so equal counts are enough for keypoints to fit; vertex positions are
    // not compared.
    return target != nullptr && drawable != nullptr &&
           target->meshData().vertices.size() == drawable->meshData().vertices.size();
}

void DeformationParameterBinding::clearValue(Deformation& value) {
    const Drawable* target = drawable_.get();
    if (target == nullptr) return;
    value.offsets.assign(target->meshData().vertices.size(), omath::vec2(0, 0));
}

void DeformationParameterBinding::applyAt(omath::vec2u index, omath::vec2 offset) {
    // Keypoints as long as the target's deformation blend straight into it;
    // any other length goes the way of a pushed deformation, which refuses it.
    Drawable* target = drawable_.get();
    // A false result means nothing was added, so the path below cannot apply the sample twice.
    if (target != nullptr && targetName() == targetNameDeform &&
        addSampleTo(target->deformation, index, offset)) {
        return;
    }
    // An empty grid returns before the name check and so does not raise; a wrong name raises even
    // without a drawable.
    if (values_.empty() || values_[0].empty()) return;
    if (targetName() != targetNameDeform) throw Error("Enforcement failed");
    if (target == nullptr) return;
    ParameterBindingImpl<Deformation>::applyAt(index, offset);
}

void DeformationParameterBinding::applyToTarget(const Deformation& value) {
    if (targetName() != targetNameDeform) throw Error("Enforcement failed");
    if (Drawable* target = drawable_.get()) target->deformStack.push(value);
}

void DeformationParameterBinding::setDeformationAt(omath::vec2u point, std::vector<omath::vec2> offsets) {
    // Comes first because the indexed writes below check no bounds. The flag must be set before
    // the fill, which would otherwise treat the new offsets as an unset keypoint and replace them.
    checkPoint(point);
    isSet_[point.x()][point.y()] = true;
    values_[point.x()][point.y()].offsets = std::move(offsets);
    fillUnsetKeypoints();
}

std::unique_ptr<ParameterBinding> makeBinding(Parameter& owner, std::string_view targetName) {
    if (targetName == DeformationParameterBinding::targetNameDeform) {
        return std::make_unique<DeformationParameterBinding>(owner, nullptr);
    }
    return std::make_unique<ValueParameterBinding>(owner, nullptr, std::string(targetName));
}

}  // namespace ombrel
