/*
 * Simulates a hanging bob and turns its position into the value of one parameter. In a frame
 * updateDriver moves the anchor to the node, ticks the model in short steps and calls
 * updateOutputs; the models read the anchor and the effective settings from the driver and write
 * the bob back into its output_. Driver and model depend on each other: the driver owns the model,
 * which keeps a reference to the driver. The effective settings combine stored values with offsets
 * that beginOwnFrame makes neutral, so bindings have to be applied after it and before
 * updateDriver.
 */
#include "ombrel/core/nodes/drivers/simplephysics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "ombrel/clock.hpp"
#include "ombrel/core/nodes/factory.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/puppet.hpp"

namespace ombrel {

namespace {

using omath::vec2;
using omath::vec3;
using omath::vec4;

// Used for writing and for reading, so a changed text no longer matches files already stored.
constexpr std::array<json::EnumName<PhysicsModel>, 2> modelNames{{
    {"Pendulum", PhysicsModel::pendulum},
    {"SpringPendulum", PhysicsModel::springPendulum},
}};
constexpr std::array<json::EnumName<ParamMapMode>, 2> mapModeNames{{
    {"AngleLength", ParamMapMode::angleLength},
    {"XY", ParamMapMode::xy},
}};

// serializeSelf and deserialize both walk this table, which keeps their keys in step; its order is
// the order in which the values are written.
constexpr std::pair<std::string_view, float SimplePhysics::*> floatSettings[] = {
    {"gravity", &SimplePhysics::gravity},
    {"length", &SimplePhysics::length},
    {"frequency", &SimplePhysics::frequency},
    {"angle_damping", &SimplePhysics::angleDamping},
    {"length_damping", &SimplePhysics::lengthDamping},
};

enum class Setting { none, length, gravity, frequency, angleDamping, lengthDamping, scaleX, scaleY };

// Finds the setting behind a binding name by exact match. These names differ from the file keys:
// "angleDamping" here, "angle_damping" there. Setting::none tells the callers to treat the name as
// not the driver's own.
Setting setting(std::string_view name) {
    static constexpr std::pair<std::string_view, Setting> names[] = {
        {"length", Setting::length},
        {"gravity", Setting::gravity},
        {"frequency", Setting::frequency},
        {"angleDamping", Setting::angleDamping},
        {"lengthDamping", Setting::lengthDamping},
        {"outputScale.x", Setting::scaleX},
        {"outputScale.y", Setting::scaleY},
    };
    for (const auto& [text, value] : names) {
        if (text == name) return value;
    }
    return Setting::none;
}

DebugLineDrawer& debugLineDrawer() {
    thread_local DebugLineDrawer drawer;
    return drawer;
}

// The frame delta the driver simulates: at most maxFrameTime. A negative
// delta (a clock that went back) is simulated as it is, in one step; a NaN
// one (no clock reading) as nothing.
float simulatedTime(double delta) {
    // Tested first because std::min would pass a NaN on as the result, and it would then reach the
    // model's state.
    if (std::isnan(delta)) return 0.0f;
    return static_cast<float>(std::min(delta, SimplePhysics::maxFrameTime));
}

}  // namespace

std::string_view valueText(PhysicsModel model) {
    switch (model) {
        case PhysicsModel::pendulum: return "pendulum";
        case PhysicsModel::springPendulum: return "spring_pendulum";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::string_view valueText(ParamMapMode mode) {
    switch (mode) {
        case ParamMapMode::angleLength: return "angle_length";
        case ParamMapMode::xy: return "xy";
    }
    return "";
}

void setDebugLineDrawer(DebugLineDrawer drawer) { debugLineDrawer() = std::move(drawer); }

// The qualified call avoids virtual dispatch during construction. It reads the driver's anchor, so
// the anchor must be up to date before a model is built.
PendulumModel::PendulumModel(SimplePhysics& driver) : driver_(driver) { PendulumModel::resetBob(); }

void PendulumModel::publishBob() { driver_.output_ = bob; }

// With y growing downward, an anchor at (10, 20) and length 100 place the bob at (10, 120).
void PendulumModel::resetBob() { bob = driver_.anchor() + vec2(0, driver_.lengthValue()); }

void PendulumModel::drawDebug(const omath::mat4& transform) {
    const DebugLineDrawer& drawer = debugLineDrawer();
    if (!drawer) {
        throw Error("No debug line drawer is installed: the puppet renderer installs it when it starts");
    }
    const vec2 anchor = driver_.anchor();
    drawer(DebugLine{transform, vec3(anchor.x(), anchor.y(), 0), vec3(bob.x(), bob.y(), 0), vec4(1, 0, 1, 1),
                     3.0f});
}

Pendulum::Pendulum(SimplePhysics& driver) : PendulumModel(driver) {
    // The members themselves are registered as state, and evaluate names the same members when it
    // sets their derivatives.
    addVariable(angle);
    addVariable(angularVelocity);
}

void Pendulum::evaluate(float) {
    setDerivative(angle, angularVelocity);
    const float c = driver_.gravityValue() / driver_.lengthValue();
    // The square root of c is the natural frequency of small swings, and twice that is critical
    // damping. Gravity 400 and length 100 give c = 4 and critical damping 4, so a setting of 0.5
    // slows the swing by 2 times the angular velocity.
    const float criticalDamping = 2.0f * std::sqrt(c);
    setDerivative(angularVelocity,
                  -c * std::sin(angle) - angularVelocity * driver_.angleDampingValue() * criticalDamping);
}

void Pendulum::tick(float h) {
    const vec2 anchor = driver_.anchor();
    const vec2 d = bob - anchor;
    // Zero is straight down and a bob to the left is positive: d = (-100, 0) gives a quarter turn,
    // pi/2. Taking the angle anew from the old bob and the present anchor is what lets a moving
    // anchor swing the pendulum; the angular velocity carries over.
    const float fromBob = std::atan2(-d.x(), d.y());
    if (std::isfinite(fromBob)) angle = fromBob;
    PhysicsSystem::tick(h);
    // The inverse of the mapping above, at exactly the driver's length, so a distance changed by
    // the moving anchor does not last.
    const vec2 placed = anchor + driver_.lengthValue() * vec2(-std::sin(angle), std::cos(angle));
    if (omath::vecIsFinite(placed)) bob = placed;
    publishBob();
}

SpringPendulum::SpringPendulum(SimplePhysics& driver) : PendulumModel(driver) {
    addVariable(bob);
    addVariable(velocity);
}

void SpringPendulum::evaluate(float) {
    setDerivative(bob, velocity);
    const vec2 anchor = driver_.anchor();
    const float g = driver_.gravityValue();
    const float length = driver_.lengthValue();
    // Hertz to radians per second: 1 Hz gives about 6.28.
    const auto omega =
        static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(driver_.frequencyValue()));
    const float omega2 = omega * omega;
    // Hangs at `length` under gravity.
    const float restLength = length - g / omega2;
    // The zero vector when the bob sits on the anchor.
    const vec2 dir = omath::vecNormalized(bob - anchor);
    const float criticalAngleDamping = 2.0f * std::sqrt(g / length);
    const float criticalLengthDamping = 2.0f * omega;
    const float distance = omath::vecLength(anchor - bob);
    // Gravity plus a spring of unit mass. When the bob hangs at the full length, distance -
    // restLength is g / omega2, so the spring pulls up with g and the two cancel.
    const vec2 force = vec2(0, g) - dir * (distance - restLength) * omega2;

    // The velocity across and along the spring. Stored puppets are tuned to
    // this exact form: beside the damped terms, the x component takes the
    // undamped radial velocity and the y component the undamped tangential
    // one.
    const float vt = velocity.x() * dir.y() + velocity.y() * dir.x();
    // With the bob straight below the anchor dir is (0, 1), so vt is the horizontal and vr the
    // vertical velocity; the undamped terms below then vanish and the added force is just (-a,
    // -r).
    const float vr = velocity.y() * dir.y() - velocity.x() * dir.x();
    const float a = driver_.angleDampingValue() * vt * criticalAngleDamping;
    const float r = driver_.lengthDampingValue() * vr * criticalLengthDamping;
    setDerivative(velocity, force + vec2(-a * dir.y() - vr * dir.x(), -r * dir.y() + vt * dir.x()));
}

void SpringPendulum::tick(float h) {
    if (!omath::vecIsFinite(bob) || !omath::vecIsFinite(velocity)) {
        resetBob();
        // resetBob places only the bob, so the velocity has to be cleared here or a non-finite one
        // would spoil the next step.
        velocity = vec2(0, 0);
    }
    PhysicsSystem::tick(h);
    publishBob();
}

SimplePhysics& SimplePhysics::create(Node& parent) {
    SimplePhysics& driver = Node::create<SimplePhysics>(parent);
    // Runs once the node has its parent, because the anchor depends on the transforms above it.
    driver.resetPhysics();
    return driver;
}

void SimplePhysics::serializeSelf(json::Writer& writer, bool recursive) const {
    Node::serializeSelf(writer, recursive);
    // The stored uuid is written, not the one behind the pointer, so a parameter that was not
    // found in the puppet keeps its reference when saved.
    writer.key("param").uint(paramUuid_);
    writer.key("model_type").string(json::enumName<PhysicsModel>(modelType_, modelNames, "PhysicsModel"));
    writer.key("map_mode").string(json::enumName<ParamMapMode>(mapMode, mapModeNames, "ParamMapMode"));
    for (const auto& [key, field] : floatSettings) writer.key(key).number(this->*field);
    writer.key("output_scale").vec(outputScale);
    writer.key("local_only").boolean(localOnly);
}

json::Status SimplePhysics::deserialize(json::Value value) {
    // Kept until the end so that the driver's members are still read. They go straight into the
    // fields: when a later one fails, those read before it keep their new values.
    json::Status nodeStatus = Node::deserialize(value);
    if (auto status = json::readOptional(value, "param", paramUuid_)) return status;
    if (const json::Value model = value.member("model_type"); model.exists()) {
        modelType_ = json::readEnum<PhysicsModel>(model, modelNames, "PhysicsModel");
    }
    if (const json::Value mode = value.member("map_mode"); mode.exists()) {
        mapMode = json::readEnum<ParamMapMode>(mode, mapModeNames, "ParamMapMode");
    }
    for (const auto& [key, field] : floatSettings) {
        if (auto status = json::readOptional(value, key, this->*field)) return status;
    }
    json::readVec(value, "output_scale", outputScale);
    if (auto status = json::readOptional(value, "local_only", localOnly)) return status;
    return nodeStatus;
}

bool SimplePhysics::hasBindableValue(std::string_view name_) const {
    return Node::hasBindableValue(name_) || setting(name_) != Setting::none;
}

float SimplePhysics::defaultBindableValue(std::string_view name_) const {
    const float nodeDefault = Node::defaultBindableValue(name_);
    // NaN from the node means that it does not know the name, so the driver's own settings are
    // tried.
    if (!std::isnan(nodeDefault)) return nodeDefault;
    switch (setting(name_)) {
        case Setting::none: return std::numeric_limits<float>::quiet_NaN();
        // The neutral value of an offset that is added; the others are multiplied, so theirs is 1.
        case Setting::length: return 0.0f;
        default: return 1.0f;
    }
}

bool SimplePhysics::setBindableValue(std::string_view name_, float value) {
    // The node's names come first. For the rest, values gather over the frame instead of replacing
    // one another: gravity 2 and then 0.5 leave 1, length 10 and then 5 leave 15.
    if (Node::setBindableValue(name_, value)) return true;
    switch (setting(name_)) {
        case Setting::none: return false;
        case Setting::length: offsetLength_ += value; break;
        case Setting::gravity: offsetGravity_ *= value; break;
        case Setting::frequency: offsetFrequency_ *= value; break;
        case Setting::angleDamping: offsetAngleDamping_ *= value; break;
        case Setting::lengthDamping: offsetLengthDamping_ *= value; break;
        case Setting::scaleX: offsetOutputScale_.x() *= value; break;
        case Setting::scaleY: offsetOutputScale_.y() *= value; break;
    }
    return true;
}

// Gives the offset gathered so far in this frame, not the effective setting.
float SimplePhysics::getBindableValue(std::string_view name_) const {
    switch (setting(name_)) {
        case Setting::none: return Node::getBindableValue(name_);
        case Setting::length: return offsetLength_;
        case Setting::gravity: return offsetGravity_;
        case Setting::frequency: return offsetFrequency_;
        case Setting::angleDamping: return offsetAngleDamping_;
        case Setting::lengthDamping: return offsetLengthDamping_;
        case Setting::scaleX: return offsetOutputScale_.x();
        case Setting::scaleY: return offsetOutputScale_.y();
    }
    return 0.0f;
}

void SimplePhysics::linkAfterLoad() {
    const Puppet* owner = puppet();
    // Outside a puppet or without a uuid there is no output parameter; paramUuid_ is kept either
    // way.
    outputParam_ = owner != nullptr && paramUuid_ != noUuid ? owner->findParameter(paramUuid_) : nullptr;
    Node::linkAfterLoad();
    // World transforms cached while the tree was read (this driver's factory
    // built a model) predate the transforms read since.
    topAncestor().markTransformDirty();
    // Comes after the transforms are marked dirty, so the new model hangs from the loaded position
    // and at the loaded length.
    resetPhysics();
}

void SimplePhysics::beginOwnFrame() {
    Driver::beginOwnFrame();
    offsetGravity_ = 1.0f;
    offsetLength_ = 0.0f;
    offsetFrequency_ = 1.0f;
    offsetAngleDamping_ = 1.0f;
    offsetLengthDamping_ = 1.0f;
    offsetOutputScale_ = vec2(1, 1);
}

std::vector<Parameter*> SimplePhysics::affectedParameters() const {
    if (outputParam_ == nullptr) return {};
    return {outputParam_};
}

PhysicsSystem& SimplePhysics::model() {
    // A driver made by the default constructor has no model yet; resetPhysics builds one for
    // either model type, so the dereference below holds.
    if (!system_) resetPhysics();
    return *system_;
}

void SimplePhysics::updateDriver() {
    PhysicsSystem& running = model();
    float h = simulatedTime(deltaTime());
    // The bob stays where the last frame left it while the anchor moves; that difference drives
    // the swing.
    updateAnchor();
    // A delta of 0.025 s becomes two steps of 0.01 and a rest of about 0.005, which is ticked
    // after the loop.
    while (static_cast<double>(h) > stepLength) {
        running.tick(static_cast<float>(stepLength));
        h = static_cast<float>(static_cast<double>(h) - stepLength);
    }
    // Also runs when no time is left, so output_ is set from the first frame on and the pendulum
    // follows its anchor even while the clock stands still.
    running.tick(h);
    updateOutputs();
}

void SimplePhysics::resetPhysics() {
    // Must precede the construction, since the model places its bob below this anchor. The old
    // model is replaced together with its velocity, while output_ keeps its value until the next
    // tick.
    updateAnchor();
    if (modelType_ == PhysicsModel::springPendulum) {
        system_ = std::make_unique<SpringPendulum>(*this);
    } else {
        system_ = std::make_unique<Pendulum>(*this);
    }
}

void SimplePhysics::resetBob() { model().resetBob(); }

void SimplePhysics::drawDebug() { model().drawDebug(omath::mat4Identity()); }

// Clears the uuid along with the pointer; otherwise saving would still name the destroyed
// parameter and linking would look for it again.
void SimplePhysics::parameterRemoved(const Parameter& parameter) {
    if (outputParam_ != &parameter) return;
    outputParam_ = nullptr;
    paramUuid_ = noUuid;
}

// Decides the space of the simulation. updateAnchor and updateOutputs must both use it, so that
// the anchor and the inverse mapping agree.
omath::mat4 SimplePhysics::nodeMatrix() {
    return localOnly ? localTransformWithOffset().matrix : computeWorldTransform().matrix;
}

void SimplePhysics::updateAnchor() {
    const vec4 origin = nodeMatrix() * vec4(0, 0, 0, 1);
    anchor_ = vec2(origin.x(), origin.y());
}

void SimplePhysics::updateOutputs() {
    if (outputParam_ == nullptr) return;
    const vec2 scale = outputScaleValue();
    // In world space, the bob relative to the node's origin in the node's own
    // axes; in local space, the bob's position as it stands, as stored
    // puppets expect.
    vec2 q = output_;
    if (!localOnly) {
        // Undoes the node's own rotation: if the node is turned a quarter while the bob hangs
        // straight down in the world, the angle comes out as 0.5 or -0.5 rather than 0.
        const vec4 seen = omath::mat4Inverse(nodeMatrix()) * vec4(output_.x(), output_.y(), 0, 1);
        q = vec2(seen.x(), seen.y());
    }
    // Only the direction is taken from q. The distance enters through stretch, measured in the
    // simulated space, so the node's scale does not count as stretching.
    const vec2 d = omath::vecNormalized(q);
    // 1 when the bob hangs at full length.
    const float stretch = omath::vecLength(output_ - anchor_) / lengthValue();
    // At rest, with d = (0, 1) and stretch 1, xy gives (0, 0) and angleLength gives (0, 1). A bob
    // level with the anchor on the left, d = (-1, 0), gives (-1, 1) and (0.5, 1). The angle is in
    // half turns, from -1 to 1.
    const vec2 mapped = mapMode == ParamMapMode::xy
                            ? vec2(d.x() * stretch, 1.0f - d.y() * stretch)
                            : vec2(std::atan2(-d.x(), d.y()) / std::numbers::pi_v<float>, stretch);
    const vec2 value = mapped * scale;
    if (omath::vecIsFinite(value)) outputParam_->pushValue(value, ParamMergeMode::forced, 1.0f);
    // Applied even when nothing was pushed, because the puppet leaves this parameter to the
    // driver.
    outputParam_->apply();
}

void SimplePhysics::setOutputParameter(Parameter* parameter) {
    outputParam_ = parameter;
    paramUuid_ = parameter != nullptr ? parameter->uuid : noUuid;
    // The rescan asks the drivers for their parameters, so it has to follow the change of
    // outputParam_.
    if (Puppet* owner = puppet()) owner->rescan();
}

void SimplePhysics::setModelType(PhysicsModel model) {
    modelType_ = model;
    resetPhysics();
}

const PuppetPhysics& SimplePhysics::physicsSettings() const {
    // One set of defaults shared by the drivers outside a puppet; being static, it can be returned
    // by reference.
    static const PuppetPhysics defaults;
    const Puppet* owner = puppet();
    return owner != nullptr ? owner->physics : defaults;
}

float SimplePhysics::pixelsPerMeter() const { return physicsSettings().pixelsPerMeter; }

float SimplePhysics::gravityValue() const {
    const PuppetPhysics& world = physicsSettings();
    // A setting of 1, an offset of 0.5, world gravity 10 and 100 pixels per meter give 500 pixels
    // per second squared.
    return gravity * offsetGravity_ * world.gravity * world.pixelsPerMeter;
}

// The one setting whose offset is added: length 100 with offset -20 gives 80. Nothing limits the
// result, so bindings can bring it to zero or below.
float SimplePhysics::lengthValue() const { return length + offsetLength_; }
float SimplePhysics::frequencyValue() const { return frequency * offsetFrequency_; }
float SimplePhysics::angleDampingValue() const { return angleDamping * offsetAngleDamping_; }
float SimplePhysics::lengthDampingValue() const { return lengthDamping * offsetLengthDamping_; }
vec2 SimplePhysics::outputScaleValue() const { return outputScale * offsetOutputScale_; }

Node& makeSimplePhysics(Node& parent) { return SimplePhysics::create(parent); }

void registerSimplePhysicsType() { registerNodeFactory(SimplePhysics::typeName, makeSimplePhysics); }

}  // namespace ombrel
