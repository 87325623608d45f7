// The numerical core under the puppet's pendulum physics: a model registers
// float members of its own as state variables, reports their time derivatives
// from evaluate(), and tick() advances them by one classical fourth-order
// Runge-Kutta step. A step whose result is not finite is undone as a whole.
// Depends on omath.
//
// The registered references point into the derived object, so a system is
// neither copied nor moved; the variables are registered by the model's
// constructor.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <vector>

#include "omath/linalg.hpp"

namespace ombrel {

class PhysicsSystem {
  public:
    virtual ~PhysicsSystem() = default;
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    // Appends a state variable; returns its index.
    std::size_t addVariable(float& variable);
    // x, then y; returns the index of x.
    std::size_t addVariable(omath::vec2& variable);

    // For evaluate(): the derivative of one variable. Raises for an index or a
    // variable that was never registered.
    void setDerivative(std::size_t index, float value);
    void setDerivative(const float& variable, float value);
    void setDerivative(const omath::vec2& variable, omath::vec2 value);

    // The value of every variable, in registration order, and back.
    std::vector<float> getState() const;
    // Raises unless there is one value per variable.
    void setState(std::span<const float> state);
    std::size_t variableCount() const noexcept { return variables_.size(); }

    // Reads the variables and sets every derivative for the moment `time`.
    virtual void evaluate(float time) = 0;
    // One step of length h; `time` grows by h even when the step is undone.
    virtual void tick(float h);
    // Models: put the bob straight below the anchor at full length.
    virtual void resetBob() = 0;
    virtual void drawDebug(const omath::mat4& transform) = 0;

    // Starts at 0.
    float time() const noexcept { return time_; }

  protected:
    PhysicsSystem() = default;

  private:
    std::size_t indexOf(const float& variable) const;
    void writeState(std::span<const float> state);
    // Variable i = s0[i] + k[i] × h / divisor (derivative times h first).
    void writeStage(std::span<const float> k, float h, float divisor);

    std::map<const float*, std::size_t> variableIndex_;
    std::vector<float*> variables_;
    std::vector<float> derivatives_;
    float time_ = 0;
    // Reused by every tick: the state before the step and the four stages.
    std::vector<float> start_;
    std::vector<float> stages_[4];
};

}  // namespace ombrel
