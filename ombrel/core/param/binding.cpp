/*
 * Keeps a binding's keypoints in two parallel grids, values_ and isSet_, both indexed first by the
 * axis 0 point and then by the axis 1 point. An edit of a single keypoint changes a cell and its
 * flag, then goes through fillUnsetKeypoints, which recomputes the cells not marked set from those
 * that are. Each frame applyAt interpolates the grid at the position the parameter found and
 * passes the result to applyToTarget. The grids must have the shape of the parameter's axis lists,
 * so those lists have to be right before a grid is cleared, refilled or read from JSON.
 */
#include "ombrel/core/param/binding.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "ombrel/core/param/binding_editing.hpp"
#include "ombrel/core/param/binding_json.hpp"
#include "ombrel/core/param/binding_sampling.hpp"
#include "ombrel/core/param/keypoint_filler.hpp"
#include "ombrel/core/puppet.hpp"

namespace ombrel {

ParameterBinding::~ParameterBinding() = default;

// Turns the uuid read by deserialize into a node pointer. targetChanged runs last so that it sees
// the new target.
void ParameterBinding::linkAfterLoad(Puppet& puppet) {
    targetNode_ = puppet.findNode(nodeUuid_);
    targetChanged();
}

// nodeUuid_ is left as it was; serialize prefers the uuid of the linked node, so the new target is
// still the one written.
void ParameterBinding::setTarget(Node* node, std::string name) {
    targetNode_ = node;
    targetName_ = std::move(name);
    targetChanged();
}

bool ParameterBinding::isSetAt(omath::vec2u point) const {
    // The row is tested first, since isSet_[x] may be indexed only once x is known to be in range.
    if (point.x() >= isSet_.size() || point.y() >= isSet_[point.x()].size()) {
        throw Error(platform::format("The \"%s\" binding of parameter \"%s\" has no keypoint %s", targetName_,
                                     parameter_->name, omath::vecToString(point)));
    }
    return isSet_[point.x()][point.y()];
}

std::uint32_t ParameterBinding::setCount() const {
    std::uint32_t count = 0;
    for (const auto& row : isSet_) {
        count += static_cast<std::uint32_t>(std::count(row.begin(), row.end(), true));
    }
    return count;
}

// Tests both grids row by row, because they are separate vectors and callers go on to index either
// without a further test.
template <class T>
void ParameterBindingImpl<T>::checkPoint(omath::vec2u point) const {
    const std::size_t x = point.x();
    const std::size_t y = point.y();
    if (x >= values_.size() || y >= values_[x].size() || x >= isSet_.size() || y >= isSet_[x].size()) {
        throw Error(platform::format("The \"%s\" binding of parameter \"%s\" has no keypoint %s",
                                     targetName(), parameter().name, omath::vecToString(point)));
    }
}

// Writing through this reference neither marks the keypoint as set nor refills the others; call
// markSet afterwards for that. The reference lasts only until the grid is reshaped.
template <class T>
T& ParameterBindingImpl<T>::valueAt(omath::vec2u point) {
    checkPoint(point);
    return values_[point.x()][point.y()];
}

template <class T>
const T& ParameterBindingImpl<T>::valueAt(omath::vec2u point) const {
    checkPoint(point);
    return values_[point.x()][point.y()];
}

template <class T>
bool ParameterBindingImpl<T>::addSampleTo(std::vector<omath::vec2>& out, omath::vec2u index,
                                          omath::vec2 offset) const {
    // Only deformation bindings can add straight into a caller's vector. A float binding leaves
    // `out` untouched and returns false.
    if constexpr (std::is_same_v<T, Deformation>) {
        return keypoints::addSampleTo(values_, parameter().isVec2, interpolateMode(), index, offset, out);
    } else {
        static_cast<void>(out);
        static_cast<void>(index);
        static_cast<void>(offset);
        return false;
    }
}

template <class T>
void ParameterBindingImpl<T>::sampleInto(InterpolateMode mode, omath::vec2u index, omath::vec2 offset,
                                         T& out) const {
    keypoints::sampleInto(values_, parameter().isVec2, mode, index, offset, out);
}

template <class T>
T ParameterBindingImpl<T>::sampled(InterpolateMode mode, omath::vec2u index, omath::vec2 offset) const {
    T out = keypoints::newEntry<T>();
    sampleInto(mode, index, offset, out);
    return out;
}

template <class T>
T ParameterBindingImpl<T>::sample(omath::vec2u index, omath::vec2 offset) const {
    return sampled(interpolateMode(), index, offset);
}

// This and the two variants below impose their own mode, whatever mode the binding is set to.
template <class T>
T ParameterBindingImpl<T>::sampleNearest(omath::vec2u index, omath::vec2 offset) const {
    return sampled(InterpolateMode::nearest, index, offset);
}

template <class T>
T ParameterBindingImpl<T>::sampleLinear(omath::vec2u index, omath::vec2 offset) const {
    return sampled(InterpolateMode::linear, index, offset);
}

template <class T>
T ParameterBindingImpl<T>::sampleCubic(omath::vec2u index, omath::vec2 offset) const {
    return sampled(InterpolateMode::cubic, index, offset);
}

template <class T>
void ParameterBindingImpl<T>::applyAt(omath::vec2u index, omath::vec2 offset) {
    // With no keypoints there is nothing to interpolate, and the target is left alone.
    if (values_.empty() || values_[0].empty()) return;
    // sampled_ is a member so that its storage can serve again on the next frame, where sampled()
    // builds a new entry for each call.
    sampleInto(interpolateMode(), index, offset, sampled_);
    applyToTarget(sampled_);
}

// Gives both grids the parameter's current shape, drops every flag and resets every value. Entries
// that survive the resize still hold old values, hence the second loop over all of them.
template <class T>
void ParameterBindingImpl<T>::clear() {
    const std::size_t rows = parameter().axisPointCount(0);
    const std::size_t columns = parameter().axisPointCount(1);
    values_.resize(rows);
    for (std::vector<T>& row : values_) row.resize(columns, keypoints::newEntry<T>());
    isSet_.assign(rows, std::vector<bool>(columns, false));
    for (std::vector<T>& row : values_) {
        for (T& entry : row) clearValue(entry);
    }
}

template <class T>
void ParameterBindingImpl<T>::fillUnsetKeypoints() {
    const Parameter& owner = parameter();
    const std::size_t rows = owner.axisPointCount(0);
    const std::size_t columns = owner.axisPointCount(1);
    const auto shaped = [&](const auto& grid) {
        return grid.size() == rows &&
               std::all_of(grid.begin(), grid.end(), [&](const auto& row) { return row.size() == columns; });
    };
    // A grid edit made before the parameter's axis list was changed is caught here: 3 rows against
    // 4 axis points raises.
    if (!shaped(values_) || !shaped(isSet_)) {
        throw Error(platform::format(
            "The \"%s\" binding of parameter \"%s\" does not have the parameter's %s by %s keypoints",
            targetName(), owner.name, rows, columns));
    }
    // When fillUnset reports false, the whole binding falls back to the cleared state, flags
    // included.
    if (!keypoints::fillUnset(values_, isSet_, owner.axisPoints(0), owner.axisPoints(1))) clear();
}

// The value is taken by copy, so a caller may pass a cell of this same grid.
template <class T>
void ParameterBindingImpl<T>::setValueAt(omath::vec2u point, T newValue) {
    checkPoint(point);
    values_[point.x()][point.y()] = std::move(newValue);
    isSet_[point.x()][point.y()] = true;
    fillUnsetKeypoints();
}

// Fixes the keypoint at the value it holds now, even one that was only filled in, so later refills
// work from it.
template <class T>
void ParameterBindingImpl<T>::markSet(omath::vec2u point) {
    checkPoint(point);
    isSet_[point.x()][point.y()] = true;
    fillUnsetKeypoints();
}

// The cleared value is only a placeholder: with the flag off, the refill may replace it.
template <class T>
void ParameterBindingImpl<T>::unsetKeypoint(omath::vec2u point) {
    checkPoint(point);
    clearValue(values_[point.x()][point.y()]);
    isSet_[point.x()][point.y()] = false;
    fillUnsetKeypoints();
}

// Unlike unsetKeypoint, the cleared value counts as set, so it stays and influences the unset
// keypoints around it.
template <class T>
void ParameterBindingImpl<T>::resetKeypoint(omath::vec2u point) {
    checkPoint(point);
    clearValue(values_[point.x()][point.y()]);
    isSet_[point.x()][point.y()] = true;
    fillUnsetKeypoints();
}

// `axis` has no effect here: the whole value is multiplied, and the keypoint becomes set.
template <class T>
void ParameterBindingImpl<T>::scaleKeypoint(omath::vec2u point, int axis, float scale) {
    static_cast<void>(axis);
    setValueAt(point, keypoints::times(valueAt(point), scale));
}

// Gives the keypoint the negated value found at the mirrored position; axis 0 or 1 mirrors that
// axis, -1 both. With axis points 0, 0.25, 1 holding 0, 3, 6 in linear mode, mirroring point 1 on
// axis 0 looks at 0.75, which is index 1 with offset 2/3, samples 5 and stores -5.
template <class T>
void ParameterBindingImpl<T>::mirrorKeypoint(omath::vec2u point, int axis) {
    if (axis < -1 || axis > 1) keypoints::refuseAxis(axis);
    checkPoint(point);
    omath::vec2 q = parameter().keypointValue(point);
    if (axis != 1) q.x() = 1 - q.x();
    if (axis != 0) q.y() = 1 - q.y();
    const AxisPosition position = parameter().findSurroundingAxisPoints(q);
    setValueAt(point, sample(position.index, position.offset));
    scaleKeypoint(point, axis, -1);
}

// Both bindings must hold the same value type. An unset source unsets the destination instead of
// passing on its filled-in value as a set one.
template <class T>
void ParameterBindingImpl<T>::copyKeypointTo(omath::vec2u source, ParameterBinding& other,
                                             omath::vec2u destination) {
    auto* target = dynamic_cast<ParameterBindingImpl<T>*>(&other);
    if (target == nullptr) {
        throw Error(platform::format("The \"%s\" binding cannot copy a keypoint to a \"%s\" binding",
                                     targetName(), other.targetName()));
    }
    checkPoint(source);
    if (!isSet_[source.x()][source.y()]) {
        target->unsetKeypoint(destination);
    } else {
        target->setValueAt(destination, values_[source.x()][source.y()]);
    }
}

template <class T>
void ParameterBindingImpl<T>::swapKeypointWith(omath::vec2u source, ParameterBinding& other,
                                               omath::vec2u destination) {
    auto* target = dynamic_cast<ParameterBindingImpl<T>*>(&other);
    if (target == nullptr) {
        throw Error(platform::format("The \"%s\" binding cannot swap a keypoint with a \"%s\" binding",
                                     targetName(), other.targetName()));
    }
    checkPoint(source);
    // Both points are checked before anything is exchanged, so a bad one leaves both bindings
    // unchanged.
    target->checkPoint(destination);
    std::swap(values_[source.x()][source.y()], target->values_[destination.x()][destination.y()]);
    // The flags go through a plain bool because std::vector<bool> hands out proxies, not bool
    // references.
    const bool mine = isSet_[source.x()][source.y()];
    isSet_[source.x()][source.y()] = target->isSet_[destination.x()][destination.y()];
    target->isSet_[destination.x()][destination.y()] = mine;
    fillUnsetKeypoints();
    target->fillUnsetKeypoints();
}

// Values and flags are reversed together. Of the axis edits this alone does no refill, and so no
// shape check either.
template <class T>
void ParameterBindingImpl<T>::reverseAxis(unsigned axis) {
    keypoints::reverseAxis(values_, isSet_, axis);
}

// The parameter's axis list must already contain the new point: its axis 1 count is passed along,
// and the refill compares the grids with both lists.
template <class T>
void ParameterBindingImpl<T>::insertKeypoints(unsigned axis, unsigned index) {
    keypoints::insertKeypoints(values_, isSet_, axis, index, parameter().axisPointCount(1), targetName());
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::moveKeypoints(unsigned axis, unsigned oldIndex, unsigned newIndex) {
    keypoints::moveKeypoints(values_, isSet_, axis, oldIndex, newIndex, targetName());
    // The shape is the same, but filled-in values depend on the axis positions, which have
    // changed.
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::removeKeypoints(unsigned axis, unsigned index) {
    keypoints::removeKeypoints(values_, isSet_, axis, index, targetName());
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::serialize(json::Writer& writer) const {
    writer.beginObject();
    const Node* node = targetNode();
    // A binding not yet linked writes the uuid it was loaded with.
    writer.key("node").uint(node != nullptr ? node->uuid() : nodeUuid());
    writer.key("param_name").string(targetName());
    writer.key("values");
    keypoints::writeGrid(writer, values_);
    writer.key("isSet");
    keypoints::writeGrid(writer, isSet_);
    writer.key("interpolate_mode").string(interpolateModeName(interpolateMode()));
    writer.endObject();
}

template <class T>
void ParameterBindingImpl<T>::deserialize(json::Value value) {
    // Node and name are read before the grids because the context given to readGrid carries them.
    // Their results are discarded, so a missing one is not reported here, whereas a missing grid
    // raises.
    static_cast<void>(json::readMember(value, "node", nodeUuid_));
    static_cast<void>(json::readMember(value, "param_name", targetName_));
    const keypoints::KeypointContext context{parameter(), targetName(), nodeUuid_};
    const json::Value grid = value.member("values");
    if (!grid.exists()) json::raiseMissing("values");
    keypoints::readGrid(grid, values_, context);
    const json::Value flags = value.member("isSet");
    if (!flags.exists()) json::raiseMissing("isSet");
    keypoints::readGrid(flags, isSet_, context);
    if (const json::Value mode = value.member("interpolate_mode"); mode.exists()) {
        setInterpolateMode(readInterpolateMode(mode));
    }
    // The parameter must have its axis points before its bindings are read. Three points on axis 0
    // and one on axis 1 require 3 rows of 1 entry in both grids.
    const std::size_t rows = parameter().axisPointCount(0);
    const std::size_t columns = parameter().axisPointCount(1);
    const auto rowsFit = [columns](const auto& checked) {
        return std::all_of(checked.begin(), checked.end(),
                           [columns](const auto& row) { return row.size() == columns; });
    };
    if (values_.size() != rows) throw json::Error("Mismatched X value count");
    if (!rowsFit(values_)) throw json::Error("Mismatched Y value count");
    if (isSet_.size() != rows) throw json::Error("Mismatched X isSet_ count");
    if (!rowsFit(isSet_)) throw json::Error("Mismatched Y isSet_ count");
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here; a further value type needs its own line.
template class ParameterBindingImpl<float>;
template class ParameterBindingImpl<Deformation>;

}  // namespace ombrel
