// Automations: named objects of a puppet that move parameters by themselves
// every frame. This module holds the base class as the puppet uses it and the
// table through which the puppet reader creates automations by their "type".
// The library registers no automation type. Depends on the JSON layer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ombrel/fmt/json.hpp"

namespace ombrel {

class Puppet;

class Automation {
public:
    explicit Automation(Puppet& owner) : puppet(&owner) {}
    virtual ~Automation();
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // The type name the factory table knows this class by.
    virtual std::string_view typeId() const = 0;
    // Reads the element's members; what it reports is ignored by the puppet.
    virtual json::Status deserialize(json::Value value) = 0;
    // The object (with braces).
    virtual void serialize(json::Writer& writer) const = 0;
    virtual void rebuildAfterLoad(Puppet& owner) { static_cast<void>(owner); }
    // Sets the puppet link and resolves what the automation refers to.
    virtual void linkAfterLoad(Puppet& owner) { puppet = &owner; }
    // Once per frame, before the puppet's nodes are reset.
    virtual void update() {}

    Puppet* puppet;
};

using AutomationFactory = std::function<std::unique_ptr<Automation>(Puppet&)>;

// Sets the entry for `typeName`, replacing one of that name.
void registerAutomationType(std::string_view typeName, AutomationFactory factory);
// The entry for `typeName`, or null.
const AutomationFactory* findAutomationFactory(std::string_view typeName);

}  // namespace ombrel
