// A puppet's animatable control, as far as the puppet itself needs it: its
// identity, its JSON form, its place in the load steps and its per-frame apply.
// The parameter classes with their bindings, merge modes and axis points build
// on this class; the puppet reader makes every element of "param" through the
// module's parameter factory, which the library's initialisation replaces.
// Depends on the JSON layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ombrel/fmt/json.hpp"

namespace ombrel {

class Node;
class Puppet;

class Parameter {
public:
    Parameter() = default;
    // Gives the uuid back to the identifier pool.
    virtual ~Parameter();
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // Reads "uuid" and "name" (both required; a value of the wrong kind is
    // ignored). Reports no error of its own.
    virtual json::Status deserialize(json::Value value);
    // The members, in the order of the file form.
    virtual void serializeSelf(json::Writer& writer) const;
    void serialize(json::Writer& writer) const;
    virtual void rebuildAfterLoad(Puppet& puppet) { static_cast<void>(puppet); }
    virtual void linkAfterLoad(Puppet& puppet) { static_cast<void>(puppet); }
    // Once per frame: merge what was pushed and hand the value to the bindings.
    virtual void apply() {}
    // True when a binding of this parameter targets `node`.
    virtual bool hasAnyBinding(const Node& node) const {
        static_cast<void>(node);
        return false;
    }

    std::uint32_t uuid = 0;
    std::string name;
};

// Makes one parameter from one element of the puppet's "param" array.
using ParameterFactory = std::function<std::unique_ptr<Parameter>(json::Value)>;

// The factory in force for this thread (at first: a Parameter read with its
// own deserialize, whose report is ignored).
const ParameterFactory& parameterFactory();
void setParameterFactory(ParameterFactory factory);

}  // namespace ombrel
