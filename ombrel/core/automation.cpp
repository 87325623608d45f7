/*
 * Holds the shared part of every automation and the factory table that maps type names to
 * constructors. An automation is deserialized first, with bindings known by parameter name, and
 * linked to a puppet afterwards, which fills the pointers; update then forwards to the subclass
 * while it is enabled.
 */
#include "ombrel/core/automation.hpp"

#include <map>

#include "ombrel/core/puppet.hpp"

namespace ombrel {

namespace {

std::map<std::string, AutomationFactory, std::less<>>& automationTable() {
    // Each thread has its own table, so a type registered on one thread is not found from another.
    thread_local std::map<std::string, AutomationFactory, std::less<>> table;
    return table;
}

AutomationBinding readBinding(json::Value value) {
    AutomationBinding binding;
    static_cast<void>(json::readMember(value, "param", binding.paramName));
    static_cast<void>(json::readMember(value, "axis", binding.axis));
    json::readVec(value, "range", binding.range);
    return binding;
}

}  // namespace

void AutomationBinding::linkAfterLoad(Puppet& puppet) {
    const int index = puppet.findParameterIndex(paramName);
    // A negative index means no such parameter; the pointer is then reset to null, so linking
    // again leaves no stale one.
    param = index >= 0 ? puppet.parameters[static_cast<std::size_t>(index)].get() : nullptr;
}

Automation::Automation(std::string typeId) : typeId_(std::move(typeId)) {}

Automation::~Automation() = default;

json::Status Automation::deserialize(json::Value value) {
    static_cast<void>(json::readMember(value, "name", name));
    const json::Value list = value.member("bindings");
    if (!list.exists()) json::raiseMissing("bindings");
    // Null empties the list, whereas a value that is neither null nor an array leaves the existing
    // bindings alone.
    if (list.isNull()) bindings.clear();
    if (list.isArray()) {
        bindings.clear();
        for (const json::Value element : list.elements()) bindings.push_back(readBinding(element));
    }
    // Runs last, so a subclass can already use the name and bindings.
    deserializeAdditional(value);
    return std::nullopt;
}

void Automation::serialize(json::Writer& writer) const {
    writer.beginObject();
    writer.key("type").stringOrNull(typeId_);
    writer.key("name").stringOrNull(name);
    writer.key("bindings").beginArray();
    for (const AutomationBinding& binding : bindings) {
        writer.beginObject();
        // The linked parameter's present name wins, so a rename survives saving; an unlinked
        // binding keeps the name it was read with.
        writer.key("param").string(binding.param != nullptr ? binding.param->name : binding.paramName);
        writer.key("axis").integer(binding.axis);
        writer.key("range").vec(binding.range);
        writer.endObject();
    }
    writer.endArray();
    serializeAdditional(writer);
    writer.endObject();
}

void Automation::linkAfterLoad(Puppet& owner) {
    puppet = &owner;
    for (AutomationBinding& binding : bindings) binding.linkAfterLoad(owner);
}

void Automation::update() {
    if (enabled) onUpdate();
}

void registerAutomationType(std::string_view typeName, AutomationFactory factory) {
    automationTable().insert_or_assign(std::string(typeName), std::move(factory));
}

void unregisterAutomationType(std::string_view typeName) {
    auto& table = automationTable();
    if (const auto it = table.find(typeName); it != table.end()) table.erase(it);
}

const AutomationFactory* findAutomationFactory(std::string_view typeName) {
    const auto& table = automationTable();
    const auto it = table.find(typeName);
    // Points into the table: it stays valid while other types are added, but not once this entry
    // is unregistered.
    return it != table.end() ? &it->second : nullptr;
}

}  // namespace ombrel
