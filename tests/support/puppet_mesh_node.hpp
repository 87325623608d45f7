// A concrete drawable for puppet library tests and benchmarks, registered as
// the node type "MeshNode": it reads, checks, uploads and writes its mesh like
// every drawable, counts as a part for the puppet's draw list, and draws
// nothing.
#pragma once

#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/core/nodes/factory.hpp"

namespace testing_support {

class MeshNode : public ombrel::Drawable {
public:
    static constexpr std::string_view typeName = "MeshNode";
    std::string_view typeId() const noexcept override { return typeName; }
    ombrel::SceneRole sceneRole() const noexcept override { return ombrel::SceneRole::part; }
    void drawAsMask(bool) override {}
};

inline void registerMeshNode() { ombrel::registerNodeType<MeshNode>(); }

}  // namespace testing_support
