// A concrete drawable for puppet library tests and benchmarks, registered as
// the node type "MeshNode": it reads, checks, uploads and writes its mesh like
// every drawable, counts as a part for the puppet's draw list, and draws
// nothing. Also what a drawable last uploaded as its deformation.
#pragma once

#include <cstddef>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/core/nodes/factory.hpp"
#include "platform/gl.hpp"

namespace testing_support {

class MeshNode : public ombrel::Drawable {
  public:
    static constexpr std::string_view typeName = "MeshNode";
    std::string_view typeId() const noexcept override { return typeName; }
    ombrel::SceneRole sceneRole() const noexcept override { return ombrel::SceneRole::part; }
    void drawAsMask(bool) override {}
};

inline void registerMeshNode() { ombrel::registerNodeType<MeshNode>(); }

// The first `count` offsets of the drawable's deformation buffer, read back
// from the driver (-1, -1 where it holds fewer).
inline std::vector<omath::vec2> uploadedDeformation(const ombrel::Drawable& drawable, std::size_t count) {
    std::vector<omath::vec2> values(count, omath::vec2(-1, -1));
    const auto& gl = platform::gl();
    gl.glBindBuffer(GL_ARRAY_BUFFER, drawable.dbo());
    gl.glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(omath::vec2)),
                          values.data());
    return values;
}

}  // namespace testing_support
