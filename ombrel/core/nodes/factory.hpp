// The node factory table: from a node type name in the JSON model to the
// callable that makes a node of that class under a parent. The node reader
// looks a child's "type" up here and skips types the table does not hold.
// One table per thread; "Node", "Tmp" and "SimplePhysics" are in it from the
// start, the node classes of the renderer register themselves. Depends on the
// node module (and the physics driver's, for its entry).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ombrel/core/nodes/node.hpp"

namespace ombrel {

// Makes a node under the parent (already inserted into it) and returns it.
using NodeFactory = std::function<Node&(Node& parent)>;

// Sets the entry for `typeName`, replacing one of that name.
void registerNodeFactory(std::string_view typeName, NodeFactory factory);
// The entry for `typeName`, or null.
const NodeFactory* findNodeFactory(std::string_view typeName);
std::size_t nodeFactoryCount();

// The factory of a class with a default constructor and a static typeName: a
// new node with the class defaults, a drawn uuid, appended to the parent.
template <class T>
void registerNodeType() {
    registerNodeFactory(T::typeName, [](Node& parent) -> Node& { return Node::create<T>(parent); });
}

}  // namespace ombrel
