// The base of the nodes that move parameters by themselves every frame (the
// physics drivers). The puppet finds drivers anywhere in its tree and leaves
// the parameters they name to them. Depends on the node module.
#pragma once

#include <vector>

#include "ombrel/core/nodes/node.hpp"

namespace ombrel {

class Parameter;

class Driver : public Node {
  public:
    // The parameters this driver sets (and the puppet therefore does not apply).
    virtual std::vector<Parameter*> affectedParameters() const { return {}; }
    // One frame of the driver's work.
    virtual void updateDriver() = 0;
    virtual void resetPhysics() = 0;
    virtual void drawDebug() {}
    // The puppet is about to destroy `parameter`: forget every reference to it.
    virtual void parameterRemoved(const Parameter& parameter) { static_cast<void>(parameter); }
};

}  // namespace ombrel
