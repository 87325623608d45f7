#include "engine/render/quad.hpp"

#include <cmath>

#include "platform/gl.hpp"

namespace engine {

void writeQuad(float* out, const omath::vec4& area, omath::vec2 origin, float rotation,
               const QuadEdges& edges, const omath::vec4& color) {
    // Unrotated quads are the rule; cos 0 and sin 0 are exactly 1 and 0.
    float cosine = 1;
    float sine = 0;
    if (rotation != 0) {
        cosine = static_cast<float>(std::cos(static_cast<double>(rotation)));
        sine = static_cast<float>(std::sin(static_cast<double>(rotation)));
    }
    const float x0 = -origin.x();
    const float x1 = area.z() - origin.x();
    const float y0 = -origin.y();
    const float y1 = area.w() - origin.y();
    const auto vertex = [&](float x, float y, float u, float v) {
        out[0] = area.x() + cosine * x - sine * y;
        out[1] = area.y() + sine * x + cosine * y;
        out[2] = u;
        out[3] = v;
        out[4] = color.x();
        out[5] = color.y();
        out[6] = color.z();
        out[7] = color.w();
        out += quadFloatsPerVertex;
    };
    vertex(x0, y1, edges.left, edges.bottom);
    vertex(x1, y0, edges.right, edges.top);
    vertex(x0, y0, edges.left, edges.top);
    vertex(x0, y1, edges.left, edges.bottom);
    vertex(x1, y1, edges.right, edges.bottom);
    vertex(x1, y0, edges.right, edges.top);
}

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
