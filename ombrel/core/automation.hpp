// Automations: named objects of a puppet that may move parameters by
// themselves every frame (a blink or a breathing cycle written as a class).
// This module holds the base class with its parameter records, its JSON form
// and per-frame entry point, and the table through which the puppet reader
// creates automations by their "type"; the library registers no type, so the
// reader skips every element of a file's "automation" array unless a program
// registers one. Depends on the parameter module and the JSON layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel {

class Parameter;
class Puppet;

// One parameter axis an automation drives, and the range it covers there.
struct AutomationBinding {
    // As read from the file ("param").
    std::string paramName;
    // The first parameter of that exact name, found when the puppet is
    // linked; null when there is none.
    Parameter* param = nullptr;
    std::int32_t axis = 0;
    omath::vec2 range;

    void linkAfterLoad(Puppet& puppet);
};

class Automation {
  public:
    // `typeId` is the name the factory table knows the subclass by.
    explicit Automation(std::string typeId);
    virtual ~Automation();
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // The per-frame work of a subclass; nothing here.
    virtual void onUpdate() {}
    // A subclass's own members, inside the automation's object.
    virtual void serializeAdditional(json::Writer& writer) const { static_cast<void>(writer); }
    virtual void deserializeAdditional(json::Value value) { static_cast<void>(value); }
    virtual void addBinding(const AutomationBinding& binding) { bindings.push_back(binding); }
    virtual void rebuildAfterLoad(Puppet& owner) { static_cast<void>(owner); }
    // "name" and "bindings" (both required; null reads as empty, another
    // kind is ignored), then deserializeAdditional. Reports no error.
    virtual json::Status deserialize(json::Value value);
    // "type", "name", "bindings", then serializeAdditional.
    void serialize(json::Writer& writer) const;
    // The puppet link, then every record's parameter by name.
    void linkAfterLoad(Puppet& owner);
    // onUpdate when enabled.
    void update();

    const std::string& typeId() const noexcept { return typeId_; }

    Puppet* puppet = nullptr;
    std::vector<AutomationBinding> bindings;
    std::string name;
    bool enabled = true;

  private:
    std::string typeId_;
};

using AutomationFactory = std::function<std::unique_ptr<Automation>(Puppet&)>;

// Sets the entry for `typeName`, replacing one of that name.
void registerAutomationType(std::string_view typeName, AutomationFactory factory);
// Removes the entry for `typeName` when there is one.
void unregisterAutomationType(std::string_view typeName);
// The entry for `typeName`, or null.
const AutomationFactory* findAutomationFactory(std::string_view typeName);

}  // namespace ombrel
