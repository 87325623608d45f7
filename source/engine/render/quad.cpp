/*
 * Describes the interleaved quad vertex to OpenGL: floats 0 and 1 feed attribute 0, floats 2 and 3
 * attribute 1, and floats 4 to 7 attribute 2.
 */
#include "engine/render/quad.hpp"

#include "platform/gl.hpp"

namespace engine {

void pointQuadAttributes() {
    const platform::GlApi& gl = platform::gl();
    constexpr auto stride = static_cast<GLsizei>(quadFloatsPerVertex * sizeof(float));
    const auto offset = [](std::size_t floats) {
        return reinterpret_cast<const void*>(floats * sizeof(float));
    };
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, offset(0));
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, offset(2));
    gl.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, offset(4));
}

}  // namespace engine
