/*
 * Merges pushed values with a parameter's base value, finds where the result falls among its axis
 * points, and has the bindings apply themselves there. Axis points are normalised positions, while
 * min, max, defaults and value use the parameter's own range, so most lookups convert first. After
 * reading, linkAfterLoad must run to set the starting value and to connect the bindings to their
 * nodes. The bindings keep data per keypoint of the axis grid, so the editing operations change
 * the axis list and each binding in step. Parameters are made through a factory that can be
 * replaced per thread.
 */
#include "ombrel/core/param.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ombrel/core/lowercase.hpp"
#include "ombrel/core/param/binding_kinds.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/core/uuid.hpp"

namespace ombrel {

namespace {

// The capitalised names first: they are the ones written.
constexpr json::EnumName<ParamMergeMode> mergeModeNames[] = {
    {"Additive", ParamMergeMode::additive},
    {"Weighted", ParamMergeMode::weighted},
    {"Multiplicative", ParamMergeMode::multiplicative},
    {"Forced", ParamMergeMode::forced},
    {"Passthrough", ParamMergeMode::passthrough},
    {"additive", ParamMergeMode::additive},
    {"weighted", ParamMergeMode::weighted},
    {"multiplicative", ParamMergeMode::multiplicative},
    {"forced", ParamMergeMode::forced},
    {"passthrough", ParamMergeMode::passthrough},
};

// The same table serves writing and reading, so a mode without an entry here would have no name in
// either direction. Unlike the merge modes, these have one spelling each.
constexpr json::EnumName<InterpolateMode> interpolateModeNames[] = {
    {"Nearest", InterpolateMode::nearest}, {"Linear", InterpolateMode::linear},
    {"Stepped", InterpolateMode::stepped}, {"Cubic", InterpolateMode::cubic},
    {"Bezier", InterpolateMode::bezier},   {"COUNT", InterpolateMode::count},
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The slot is thread-local: each thread starts with the default factory, and replacing it on one
// thread does not affect the others.
ParameterFactory& factorySlot() {
    thread_local ParameterFactory factory = defaultParameterFactory;
    return factory;
}

void checkAxis(unsigned axis) {
    if (axis > 1) throw Error(platform::format("A parameter has axes 0 and 1, not %s", axis));
}

// Maps lo to 0 and hi to 1, and clamps what lies outside. With lo -1 and hi 1, the value 0.5 gives
// 0.75 and the value 3 gives 1.
float normalizedComponent(float v, float lo, float hi) {
    float n = (v - lo) / (hi - lo);
    if (n < 0) n = 0;
    if (n > 1) n = 1;
    return n;
}

// The search on one axis: the segment holding n and the fraction along it.
void searchAxis(const std::vector<float>& points, float n, std::uint32_t& index, float& offset) {
    // A value equal to an inner point belongs to the segment that starts there. For points 0, 0.5,
    // 1, the value 0.25 gives index 0 and offset 0.5, the value 0.5 gives index 1 and offset 0,
    // and the value 1 gives index 1 and offset 1, since the search stops at the last segment.
    const std::size_t k = points.size();
    index = 0;
    offset = nan;
    // With fewer than two points there is no segment, so the index stays 0 and the offset NaN. The
    // early return also keeps the unsigned k - 2 below from wrapping around.
    if (k < 2) return;
    std::size_t i = 0;
    while (i < k - 2 && !(n < points[i + 1])) ++i;
    index = static_cast<std::uint32_t>(i);
    offset = (n - points[i]) / (points[i + 1] - points[i]);
}

// The count, not the vector size, says how many entries are in use. Storage grows by eight spare
// entries and is kept when apply sets the count back to 0, so steady pushing does not allocate
// each frame. Both vectors must keep the same size.
void appendTo(ValueAccumulator& accumulator, omath::vec2 pushed, float weight) {
    const auto count = static_cast<std::size_t>(accumulator.count);
    if (count >= accumulator.values.size()) {
        accumulator.values.resize(count + 8);
        accumulator.weights.resize(count + 8);
    }
    accumulator.values[count] = pushed;
    accumulator.weights[count] = weight;
    ++accumulator.count;
}

// Every element of an "axis_points" row; a row that is not an array is empty.
std::vector<float> readAxisRow(json::Value row, std::string_view parameterName, std::size_t axis) {
    std::vector<float> points;
    for (const json::Value element : row.elements()) {
        float point = 0;
        if (!json::readFloat(element, point)) {
            // The number of points read so far is also the index of the failing element, so the
            // message can name it.
            throw json::Error(platform::format("Parameter \"%s\": axis point %s of axis %s is not a number",
                                               parameterName, points.size(), axis));
        }
        points.push_back(point);
    }
    return points;
}

}  // namespace

std::string_view mergeModeName(ParamMergeMode mode) {
    return json::enumName(mode, std::span<const json::EnumName<ParamMergeMode>>(mergeModeNames),
                          "ParamMergeMode");
}

ParamMergeMode readMergeMode(json::Value value) {
    return json::readEnum(value, std::span<const json::EnumName<ParamMergeMode>>(mergeModeNames),
                          "ParamMergeMode");
}

std::string_view interpolateModeName(InterpolateMode mode) {
    return json::enumName(mode, std::span<const json::EnumName<InterpolateMode>>(interpolateModeNames),
                          "InterpolateMode");
}

InterpolateMode readInterpolateMode(json::Value value) {
    return json::readEnum(value, std::span<const json::EnumName<InterpolateMode>>(interpolateModeNames),
                          "InterpolateMode");
}

// Draws no uuid of its own: drawnUuid_ stays at the "none" value, and the destructor then has
// nothing to release. The uuid is expected from deserialize.
Parameter::Parameter() : drawnUuid_(noUuid) {}

// The drawn uuid is remembered separately because the public one can be overwritten later, and the
// destructor must release the one that was actually drawn.
Parameter::Parameter(std::string parameterName, bool twoAxes)
    : uuid(createUuid()), name(std::move(parameterName)), isVec2(twoAxes), drawnUuid_(uuid) {
    // A one-axis parameter still has a second axis with a single point, so its keypoints form an N
    // by 1 grid and loops over both axes work unchanged.
    if (!isVec2) axisPoints_[1] = {0};
    computeDerivedName();
}

Parameter::~Parameter() {
    if (drawnUuid_ != noUuid) releaseUuid(drawnUuid_);
}

void Parameter::serializeSelf(json::Writer& writer) const {
    writer.key("uuid").uint(uuid);
    writer.key("name").string(name);
    writer.key("is_vec2").boolean(isVec2);
    writer.key("min").vec(min);
    writer.key("max").vec(max);
    writer.key("defaults").vec(defaults);
    writer.key("axis_points").beginArray();
    for (const auto& points : axisPoints_) {
        writer.beginArray();
        for (const float point : points) writer.number(point);
        writer.endArray();
    }
    writer.endArray();
    writer.key("merge_mode").string(mergeModeName(mergeMode));
    writer.key("bindings").beginArray();
    for (const auto& binding : bindings_) binding->serialize(writer);
    writer.endArray();
}

void Parameter::serialize(json::Writer& writer) const {
    writer.beginObject();
    serializeSelf(writer);
    writer.endObject();
}

json::Status Parameter::deserialize(json::Value object) {
    // The status is discarded on purpose of leniency: a missing uuid or name does not end the
    // read. Failures that do stop it, such as a bad axis point, are thrown, and the returned
    // status is always empty.
    static_cast<void>(json::readMember(object, "uuid", uuid));
    static_cast<void>(json::readMember(object, "name", name));
    static_cast<void>(json::readOptional(object, "is_vec2", isVec2));
    json::readVec(object, "min", min);
    json::readVec(object, "max", max);
    if (const json::Value rows = object.member("axis_points"); rows.isArray()) {
        std::size_t axis = 0;
        for (const json::Value row : rows.elements()) {
            // Rows past the second are ignored. A row replaces the whole list of its axis.
            if (axis == axisPoints_.size()) break;
            axisPoints_[axis] = readAxisRow(row, name, axis);
            ++axis;
        }
    }
    json::readVec(object, "defaults", defaults);
    if (const json::Value mode = object.member("merge_mode"); mode.exists()) {
        mergeMode = readMergeMode(mode);
    }
    for (const json::Value element : object.elements("bindings")) {
        const json::Value targetName = element.member("param_name");
        // The target name decides which kind of binding is made, so an entry without one cannot be
        // built and is skipped.
        if (!targetName.exists()) continue;
        std::unique_ptr<ParameterBinding> binding = makeBinding(*this, targetName.text());
        binding->deserialize(element);
        bindings_.push_back(std::move(binding));
    }
    return std::nullopt;
}

void Parameter::rebuildAfterLoad(Puppet& puppet) {
    for (const auto& binding : bindings_) binding->rebuildAfterLoad(puppet);
}

void Parameter::linkAfterLoad(Puppet& puppet) {
    // Reading changes the name without touching its lower-case form, so that form is brought up to
    // date here.
    computeDerivedName();
    value = defaults;
    // Kept bindings move to a new list in their old order, which avoids erasing from the vector
    // while walking it.
    std::vector<std::unique_ptr<ParameterBinding>> linked;
    linked.reserve(bindings_.size());
    for (auto& binding : bindings_) {
        // A binding links to the node with its uuid; one whose node is not in
        // the puppet has none and is dropped.
        binding->linkAfterLoad(puppet);
        if (binding->targetNode() != nullptr) linked.push_back(std::move(binding));
    }
    bindings_ = std::move(linked);
}

// The copy gets a fresh uuid and its own bindings, which target the same nodes as the originals.
// It throws when a binding has no node, so it is meant for parameters that are already linked.
std::unique_ptr<Parameter> Parameter::duplicate() const {
    auto copy = std::make_unique<Parameter>(name + " (Copy)", isVec2);
    copy->min = min;
    copy->max = max;
    // The copy needs the same grid before its bindings are made, because keypoints are then copied
    // index by index. With 3 points on axis 0 and 2 on axis 1, each binding has 6 keypoints to
    // copy.
    copy->axisPoints_ = axisPoints_;
    for (const auto& binding : bindings_) {
        Node* node = binding->targetNode();
        if (node == nullptr) {
            throw Error(
                platform::format("Parameter \"%s\" cannot be duplicated: its binding of \"%s\" has no node",
                                 name, binding->targetName()));
        }
        std::unique_ptr<ParameterBinding> made = copy->createBinding(*node, binding->targetName(), false);
        made->setInterpolateMode(binding->interpolateMode());
        for (std::uint32_t x = 0; x < axisPointCount(0); ++x) {
            for (std::uint32_t y = 0; y < axisPointCount(1); ++y) {
                binding->copyKeypointTo(omath::vec2u(x, y), *made, omath::vec2u(x, y));
            }
        }
        copy->addBinding(std::move(made));
    }
    return copy;
}

// The result is (value + sum of additive pushes) * factor, where the factor is the mean of value
// times weight over the multiplicative pushes. With value 0.2, an additive push of 0.3, and
// factors 2 at weight 0.5 and 3 at weight 1, the factor is (1 + 3) / 2 = 2 and latest becomes 1.
void Parameter::apply() {
    if (!active) return;
    omath::vec2 added(0, 0);
    for (std::int32_t i = 0; i < additive_.count; ++i) {
        added += additive_.values[static_cast<std::size_t>(i)];
    }
    const omath::vec2 total = value + added;
    omath::vec2 factor(1, 1);
    // Without factors the neutral 1 stays, which also avoids dividing by zero.
    if (multiplicative_.count != 0) {
        omath::vec2 sum(0, 0);
        for (std::int32_t i = 0; i < multiplicative_.count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            sum += multiplicative_.values[at] * multiplicative_.weights[at];
        }
        factor = sum / static_cast<float>(multiplicative_.count);
    }
    // The merged result goes to latest and leaves value alone; writing it back would add the same
    // pushes again on the next frame.
    latest = total * factor;
    const AxisPosition position = findSurroundingAxisPoints(normalizedValue(latest));
    for (const auto& binding : bindings_) binding->applyAt(position.index, position.offset);
    // The pushes count for one apply only. Clearing the counts after the bindings have run opens
    // the queues for the next frame.
    additive_.count = 0;
    multiplicative_.count = 0;
}

// Additive and multiplicative pushes wait for the next apply, while a forced one overwrites the
// base value at once and stays in effect afterwards. The weight matters only in weighted mode.
void Parameter::pushValue(omath::vec2 pushed, ParamMergeMode mode, float weight) {
    // Passthrough defers to the parameter's own mode. If that is passthrough as well, the push has
    // no effect.
    if (mode == ParamMergeMode::passthrough) mode = mergeMode;
    switch (mode) {
        case ParamMergeMode::additive: appendTo(additive_, pushed, 1.0f); break;
        case ParamMergeMode::weighted: appendTo(multiplicative_, pushed, weight); break;
        case ParamMergeMode::multiplicative: appendTo(multiplicative_, pushed, 1.0f); break;
        case ParamMergeMode::forced: value = pushed; break;
        case ParamMergeMode::passthrough: break;
    }
}

void Parameter::pushAxisValue(unsigned axis, float pushed, ParamMergeMode mode, float weight) {
    checkAxis(axis);
    if (mode == ParamMergeMode::passthrough) mode = mergeMode;
    // The queues hold whole vectors, so the axis that was not pushed needs a filler: 0 for a sum,
    // 1 for a product. An additive push of 0.3 on axis 1 is stored as (0, 0.3). A forced push
    // needs none, as it writes one component directly.
    const auto withNeutral = [&](float neutral) {
        omath::vec2 v(neutral, neutral);
        v[axis] = pushed;
        return v;
    };
    switch (mode) {
        case ParamMergeMode::additive: appendTo(additive_, withNeutral(0.0f), 1.0f); break;
        case ParamMergeMode::weighted: appendTo(multiplicative_, withNeutral(1.0f), weight); break;
        case ParamMergeMode::multiplicative: appendTo(multiplicative_, withNeutral(1.0f), 1.0f); break;
        case ParamMergeMode::forced: value[axis] = pushed; break;
        case ParamMergeMode::passthrough: break;
    }
}

// Expects normalised input, because the axis points are normalised. For a one-axis parameter the
// second component keeps index 0 and offset NaN, which tells the bindings that there is nothing to
// interpolate on that axis.
AxisPosition Parameter::findSurroundingAxisPoints(omath::vec2 normalized) const {
    AxisPosition position{omath::vec2u(0, 0), omath::vec2(nan, nan)};
    searchAxis(axisPoints_[0], normalized.x(), position.index.x(), position.offset.x());
    if (isVec2) searchAxis(axisPoints_[1], normalized.y(), position.index.y(), position.offset.y());
    return position;
}

omath::vec2 Parameter::normalizedValue(omath::vec2 v) const {
    return omath::vec2(normalizedComponent(v.x(), min.x(), max.x()),
                       normalizedComponent(v.y(), min.y(), max.y()));
}

// The inverse of normalizedValue inside the range, but without clamping: with min -1 and max 1,
// 0.75 gives 0.5 and 1.5 gives 2.
omath::vec2 Parameter::fromNormalized(omath::vec2 normalized) const { return (max - min) * normalized + min; }

float Parameter::normalizedAxisValue(unsigned axis, float v) const {
    checkAxis(axis);
    // The other component is only a filler; the one asked for is computed independently and is the
    // only one returned.
    omath::vec2 point = min;
    point[axis] = v;
    return normalizedValue(point)[axis];
}

float Parameter::fromNormalizedAxis(unsigned axis, float normalized) const {
    checkAxis(axis);
    omath::vec2 point = min;
    point[axis] = normalized;
    return fromNormalized(point)[axis];
}

std::uint32_t Parameter::axisPointCount(unsigned axis) const {
    checkAxis(axis);
    return static_cast<std::uint32_t>(axisPoints_[axis].size());
}

const std::vector<float>& Parameter::axisPoints(unsigned axis) const {
    checkAxis(axis);
    return axisPoints_[axis];
}

std::vector<float>& Parameter::axisList(unsigned axis) {
    checkAxis(axis);
    return axisPoints_[axis];
}

void Parameter::setAxisPoints(unsigned axis, std::vector<float> points) {
    // Replacing the list under existing bindings would leave their keypoints matched to a grid
    // that is gone. Without bindings there is nothing to keep in step.
    if (!bindings_.empty()) {
        throw Error(platform::format(
            "Parameter \"%s\" has bindings: change its axis points with the editing operations", name));
    }
    axisList(axis) = std::move(points);
}

// The search starts at index 1, so in a filled list the new point never lands before the first.
// Adding 0.25 to 0, 0.5, 1 puts it at index 1; a position equal to an existing point goes after
// it. Each binding then inserts keypoints at the same index.
void Parameter::insertAxisPoint(unsigned axis, float position) {
    std::vector<float>& points = axisList(axis);
    std::size_t i = 1;
    while (i < points.size() && !(points[i] > position)) ++i;
    // Matters for an empty list, where the starting index 1 would lie past the end.
    i = std::min(i, points.size());
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(i), position);
    for (const auto& binding : bindings_) binding->insertKeypoints(axis, static_cast<unsigned>(i));
}

void Parameter::moveAxisPoint(unsigned axis, unsigned oldIndex, float newPosition) {
    std::vector<float>& points = axisList(axis);
    // The first and last points are fixed. Adding one to the index, rather than subtracting one
    // from the size, stays correct for an empty list.
    if (oldIndex == 0 || oldIndex + 1 >= points.size()) {
        throw Error(platform::format("Parameter \"%s\": axis %s has no inner point %s to move", name, axis,
                                     oldIndex));
    }
    // Written as a negated condition so that NaN, which fails both comparisons, is refused too.
    if (!(newPosition > points.front() && newPosition < points.back())) {
        throw Error(platform::format(
            "Parameter \"%s\": an axis point moves strictly between the first and the last, not to %s", name,
            newPosition));
    }
    // The new index is found among the points left after taking the moved
    // one out, so the list stays in order whichever way the point moves.
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(oldIndex));
    // Moving index 1 of 0, 0.25, 0.5, 1 to 0.75 leaves 0, 0.5, 1 after the removal; the search
    // stops at j = 2 and the list becomes 0, 0.5, 0.75, 1. The bindings are told to move from 1 to
    // 2, where 2 is the index in the finished list.
    std::size_t j = 1;
    while (j + 1 < points.size() && !(newPosition < points[j])) ++j;
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(j), newPosition);
    for (const auto& binding : bindings_) {
        binding->moveKeypoints(axis, oldIndex, static_cast<unsigned>(j));
    }
}

void Parameter::deleteAxisPoint(unsigned axis, unsigned index) {
    std::vector<float>& points = axisList(axis);
    // Checked before anything changes, because erasing at an invalid position is undefined for a
    // vector and the bindings must not lose keypoints on their own.
    if (index >= points.size()) {
        throw Error(platform::format("Parameter \"%s\": axis %s has no point %s", name, axis, index));
    }
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(index));
    for (const auto& binding : bindings_) binding->removeKeypoints(axis, index);
}

void Parameter::reverseAxis(unsigned axis) {
    std::vector<float>& points = axisList(axis);
    std::reverse(points.begin(), points.end());
    // Reversing alone would leave the list descending, which the segment search cannot use.
    // Mirroring each point restores the order: 0, 0.25, 1 becomes 1, 0.25, 0 and then 0, 0.75, 1.
    for (float& point : points) point = 1 - point;
    for (const auto& binding : bindings_) binding->reverseAxis(axis);
}

// The result is the normalised position; keypointValueInRange converts it to the parameter's own
// range.
omath::vec2 Parameter::keypointValue(omath::vec2u point) const {
    if (point.x() >= axisPoints_[0].size() || point.y() >= axisPoints_[1].size()) {
        throw Error(platform::format("Parameter \"%s\" has no keypoint %s", name, omath::vecToString(point)));
    }
    return omath::vec2(axisPoints_[0][point.x()], axisPoints_[1][point.y()]);
}

omath::vec2 Parameter::keypointValueInRange(omath::vec2u point) const {
    return fromNormalized(keypointValue(point));
}

unsigned Parameter::closestAxisPointIndex(unsigned axis, float position) const {
    const std::vector<float>& points = axisPoints(axis);
    unsigned best = 0;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float distance = std::fabs(points[i] - position);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<unsigned>(i);
        }
    }
    return best;
}

// Takes a value in the parameter's range. Values beyond min or max are clamped by the
// normalisation and end up at an outer point.
omath::vec2u Parameter::closestKeypointTo(omath::vec2 v) const {
    const omath::vec2 n = normalizedValue(v);
    return omath::vec2u(closestAxisPointIndex(0, n.x()), closestAxisPointIndex(1, n.y()));
}

// Nodes are compared by address, so unlinked bindings are never found. The returned pointer is
// borrowed; the parameter keeps ownership.
ParameterBinding* Parameter::getBinding(const Node& node, std::string_view targetName) const {
    for (const auto& binding : bindings_) {
        if (binding->targetNode() == &node && binding->targetName() == targetName) {
            return binding.get();
        }
    }
    return nullptr;
}

bool Parameter::hasAnyBinding(const Node& node) const {
    return std::any_of(bindings_.begin(), bindings_.end(),
                       [&node](const auto& binding) { return binding->targetNode() == &node; });
}

// The binding is made for this parameter but not added to it; the caller owns it until addBinding.
std::unique_ptr<ParameterBinding> Parameter::createBinding(Node& node, std::string targetName, bool setZero) {
    std::unique_ptr<ParameterBinding> binding = makeBinding(*this, targetName);
    binding->setTarget(&node, std::move(targetName));
    binding->clear();
    // Both axes need at least one point, otherwise keypointValueInRange would throw.
    if (setZero && !axisPoints_[0].empty() && !axisPoints_[1].empty()) {
        const omath::vec2u zero = closestKeypointTo(omath::vec2(0, 0));
        const omath::vec2 at = keypointValueInRange(zero);
        // The nearest keypoint is reset only if it really lies at zero. With min -1 and max 1 on
        // an axis, points 0, 0.5, 1 have index 1 at value 0, which passes; with points 0 and 1 the
        // nearest is -1, so no keypoint is reset.
        if (std::fabs(static_cast<double>(at.x())) < 0.001 &&
            std::fabs(static_cast<double>(at.y())) < 0.001) {
            binding->resetKeypoint(zero);
        }
    }
    return binding;
}

// An existing binding is returned untouched, so setZero has an effect only when a new one is made.
ParameterBinding& Parameter::getOrAddBinding(Node& node, std::string targetName, bool setZero) {
    if (ParameterBinding* found = getBinding(node, targetName)) return *found;
    return addBinding(createBinding(node, std::move(targetName), setZero));
}

ParameterBinding& Parameter::addBinding(std::unique_ptr<ParameterBinding> binding) {
    // A binding refers to the parameter it was made for, and its keypoints follow that parameter's
    // grid. Joining another one is therefore refused by identity, not by name.
    if (&binding->parameter() != this) {
        throw Error(platform::format("A binding of parameter \"%s\" cannot join parameter \"%s\"",
                                     binding->parameter().name, name));
    }
    bindings_.push_back(std::move(binding));
    // The reference stays valid while the list grows, because the vector moves the owning pointers
    // and not the bindings themselves.
    return *bindings_.back();
}

// Ownership passes to the caller, so ignoring the result destroys the binding. A binding that is
// not in this parameter gives null and changes nothing.
std::unique_ptr<ParameterBinding> Parameter::removeBinding(const ParameterBinding& binding) {
    const auto it = std::find_if(bindings_.begin(), bindings_.end(),
                                 [&binding](const auto& entry) { return entry.get() == &binding; });
    if (it == bindings_.end()) return nullptr;
    std::unique_ptr<ParameterBinding> removed = std::move(*it);
    bindings_.erase(it);
    return removed;
}

// Has to run again after each change of name, since nothing updates the lower-case form
// automatically.
void Parameter::computeDerivedName() { lowerCaseName = toLowerSimple(name); }

std::unique_ptr<Parameter> defaultParameterFactory(json::Value value) {
    auto parameter = std::make_unique<Parameter>();
    // The status is ignored, so a parameter is returned in any case except when reading throws.
    static_cast<void>(parameter->deserialize(value));
    return parameter;
}

// The reference is to the calling thread's slot, so a later setParameterFactory on that thread
// changes what it refers to.
const ParameterFactory& parameterFactory() { return factorySlot(); }

void setParameterFactory(ParameterFactory factory) { factorySlot() = std::move(factory); }

}  // namespace ombrel
