#include "ombrel/core/automation.hpp"

#include <map>

namespace ombrel {

namespace {

std::map<std::string, AutomationFactory, std::less<>>& automationTable() {
    thread_local std::map<std::string, AutomationFactory, std::less<>> table;
    return table;
}

}  // namespace

Automation::~Automation() = default;

void registerAutomationType(std::string_view typeName, AutomationFactory factory) {
    automationTable().insert_or_assign(std::string(typeName), std::move(factory));
}

const AutomationFactory* findAutomationFactory(std::string_view typeName) {
    const auto& table = automationTable();
    const auto it = table.find(typeName);
    return it != table.end() ? &it->second : nullptr;
}

}  // namespace ombrel
