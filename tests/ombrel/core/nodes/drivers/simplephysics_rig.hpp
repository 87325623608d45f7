// The rig the driver's tests share: a puppet with one driver under a
// "Head" node and its output parameter, and a clock whose next frame lasts
// exactly as long as a test asks.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "ombrel/clock.hpp"
#include "ombrel/core/nodes/drivers/simplephysics.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/puppet.hpp"

namespace physics_rig {

using omath::vec2;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::ParamMapMode;
using ombrel::Pendulum;
using ombrel::PhysicsModel;
using ombrel::Puppet;
using ombrel::SimplePhysics;
using ombrel::SpringPendulum;

inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();
inline constexpr double pi = std::numbers::pi;

// The next frame's library clock delta is exactly `delta`.
inline void setClockDelta(double delta) {
    ombrel::setTimeSource([] { return 0.0; });
    ombrel::updateClock();
    ombrel::setTimeSource([delta] { return delta; });
    ombrel::updateClock();
}

inline Pendulum& pendulumOf(SimplePhysics& driver) { return dynamic_cast<Pendulum&>(*driver.system()); }
inline SpringPendulum& springOf(SimplePhysics& driver) {
    return dynamic_cast<SpringPendulum&>(*driver.system());
}

// Puts a pendulum's bob at angle θ from straight down, at full length.
inline void displace(SimplePhysics& driver, float angle) {
    const float length = driver.lengthValue();
    pendulumOf(driver).bob = driver.anchor() + vec2(-length * std::sin(angle), length * std::cos(angle));
}

// A puppet with a "Head" node holding one driver, and a two-axis output
// parameter wide enough for both mappings.
class Rig {
  public:
    explicit Rig(PhysicsModel model = PhysicsModel::pendulum, ParamMapMode mode = ParamMapMode::xy)
        : head(Node::create<Node>(puppet.root())), driver(SimplePhysics::create(head)) {
        head.name = "Head";
        head.localTransform.translation = omath::vec3(30, -50, 0);
        auto parameter = std::make_unique<Parameter>("Swing", true);
        parameter->min = vec2(-4, -4);
        parameter->max = vec2(4, 4);
        output = parameter.get();
        puppet.parameters.push_back(std::move(parameter));
        driver.mapMode = mode;
        driver.setOutputParameter(output);
        puppet.root().markTransformDirty();
        driver.setModelType(model);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void frames(int count, double delta = 1.0 / 60) {
        for (int i = 0; i < count; ++i) {
            setClockDelta(delta);
            puppet.update();
        }
    }

    Puppet puppet;
    Node& head;
    SimplePhysics& driver;
    Parameter* output = nullptr;
};

}  // namespace physics_rig
