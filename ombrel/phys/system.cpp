/*
 * Advances a model's registered floats in place, through pointers, so a model's evaluate() reads
 * its own members and sees the trial state of the current stage. An index from addVariable() is
 * the position in variables_, derivatives_, start_ and the stage vectors alike. tick() saves the
 * state, then per stage zeroes the derivatives, calls evaluate(), keeps what setDerivative() left
 * and moves the variables on to the next trial point.
 */
#include "ombrel/phys/system.hpp"

#include <algorithm>
#include <cmath>

#include "ombrel/error.hpp"
#include "platform/format.hpp"

namespace ombrel {

// Registering the same float twice adds a second slot, while lookups by reference keep finding the
// first index.
std::size_t PhysicsSystem::addVariable(float& variable) {
    const std::size_t index = variables_.size();
    variables_.push_back(&variable);
    variableIndex_.emplace(&variable, index);
    return index;
}

std::size_t PhysicsSystem::addVariable(omath::vec2& variable) {
    const std::size_t index = addVariable(variable.x());
    addVariable(variable.y());
    return index;
}

void PhysicsSystem::setDerivative(std::size_t index, float value) {
    // derivatives_ gets its size in tick(), so before the first tick it is empty and every index
    // raises here.
    if (index >= derivatives_.size()) {
        throw Error(
            platform::format("A physics model set the derivative of variable %s, but it has %s "
                             "variables (derivatives "
                             "are set from evaluate only)",
                             index, derivatives_.size()));
    }
    derivatives_[index] = value;
}

std::size_t PhysicsSystem::indexOf(const float& variable) const {
    const auto it = variableIndex_.find(&variable);
    if (it == variableIndex_.end()) {
        throw Error("A physics model set the derivative of a value it never registered as a variable");
    }
    return it->second;
}

void PhysicsSystem::setDerivative(const float& variable, float value) {
    setDerivative(indexOf(variable), value);
}

void PhysicsSystem::setDerivative(const omath::vec2& variable, omath::vec2 value) {
    setDerivative(variable.x(), value.x());
    setDerivative(variable.y(), value.y());
}

std::vector<float> PhysicsSystem::getState() const {
    std::vector<float> state(variables_.size());
    for (std::size_t i = 0; i < variables_.size(); ++i) state[i] = *variables_[i];
    return state;
}

void PhysicsSystem::setState(std::span<const float> state) {
    if (state.size() != variables_.size()) {
        throw Error(platform::format("A physics state of %s values was given to a system of %s variables",
                                     state.size(), variables_.size()));
    }
    writeState(state);
}

void PhysicsSystem::writeState(std::span<const float> state) {
    for (std::size_t i = 0; i < variables_.size(); ++i) *variables_[i] = state[i];
}

void PhysicsSystem::writeStage(std::span<const float> k, float h, float divisor) {
    for (std::size_t i = 0; i < variables_.size(); ++i) {
        *variables_[i] = start_[i] + k[i] * h / divisor;
    }
}

void PhysicsSystem::tick(float h) {
    const std::size_t n = variables_.size();
    start_.resize(n);
    for (std::size_t i = 0; i < n; ++i) start_[i] = *variables_[i];

    // A derivative the model leaves unset is 0 for that stage.
    const float half = h / 2.0f;
    // With time_ 1 and h 0.5 the stages are evaluated at 1, 1.25, 1.25 and 1.5.
    const float stageTimes[4] = {time_, time_ + half, time_ + half, time_ + h};
    const float stageDivisors[3] = {2.0f, 2.0f, 1.0f};
    for (std::size_t stage = 0; stage < 4; ++stage) {
        derivatives_.assign(n, 0.0f);
        evaluate(stageTimes[stage]);
        stages_[stage] = derivatives_;
        // Each trial point starts from start_, not from the previous trial: start 1, k 4, h 0.5
        // and divisor 2 give 2. The fourth stage has no successor to prepare.
        if (stage < 3) writeStage(stages_[stage], h, stageDivisors[stage]);
    }

    const auto& [k1, k2, k3, k4] = stages_;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = start_[i] + h * (k1[i] + 2.0f * k2[i] + 2.0f * k3[i] + k4[i]) / 6.0f;
        // Variables with lower indices already hold new values by now, so the whole saved state is
        // written back, not just this one.
        if (!std::isfinite(v)) {
            writeState(start_);
            break;
        }
        *variables_[i] = v;
    }
    time_ += h;
}

}  // namespace ombrel
