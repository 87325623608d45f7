/*
 * Keeps the callables that make nodes in a map per thread, filled with the built-in types on the
 * thread's first access. Registering and lookup both go through factoryTable, so the built-in
 * entries exist before any other is added.
 */
#include "ombrel/core/nodes/factory.hpp"

#include <map>

#include "ombrel/core/nodes/drivers/simplephysics.hpp"

namespace ombrel {

namespace {

using FactoryTable = std::map<std::string, NodeFactory, std::less<>>;

FactoryTable makeTable() {
    FactoryTable table;
    table.emplace(std::string(Node::typeName),
                  [](Node& parent) -> Node& { return Node::create<Node>(parent); });
    table.emplace(std::string(TmpNode::typeName),
                  [](Node& parent) -> Node& { return Node::create<TmpNode>(parent); });
    // Drivers need no renderer, so puppets with physics read without one.
    table.emplace(std::string(SimplePhysics::typeName), makeSimplePhysics);
    return table;
}

FactoryTable& factoryTable() {
    thread_local FactoryTable table = makeTable();
    return table;
}

}  // namespace

void registerNodeFactory(std::string_view typeName, NodeFactory factory) {
    // Overwrites an existing entry, where emplace would keep the old one.
    factoryTable().insert_or_assign(std::string(typeName), std::move(factory));
}

// The pointer survives later registrations, since map elements do not move; re-registering the
// name changes the callable behind it.
const NodeFactory* findNodeFactory(std::string_view typeName) {
    const auto& table = factoryTable();
    const auto it = table.find(typeName);
    return it != table.end() ? &it->second : nullptr;
}

std::size_t nodeFactoryCount() { return factoryTable().size(); }

}  // namespace ombrel
