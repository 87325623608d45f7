// One textured, tinted 2D quad as the sprite batch and the text batch write
// it: six vertices, two counter-clockwise triangles on screen (so that face
// culling keeps them), of position x, y (target pixels), texture coordinate
// u, v (texels) and colour r, g, b, a, 32 bytes each. Depends on omath and
// the OpenGL table.
#pragma once

#include <cmath>
#include <cstddef>

#include "omath/linalg.hpp"

namespace engine {

inline constexpr std::size_t quadFloatsPerVertex = 8;
inline constexpr std::size_t quadFloatsPerQuad = 6 * quadFloatsPerVertex;

// The texture coordinates at the quad's left, right, top and bottom edges
// (a mirrored quad has left greater than right).
struct QuadEdges {
    float left;
    float right;
    float top;
    float bottom;
};

// Writes quadFloatsPerQuad floats at `out`: the quad of area (x, y, width,
// height), moved so that `origin` (pixels from its top-left corner) is at
// (0, 0), rotated about it by `rotation` radians and placed with the origin
// on (x, y).
// Inline: it runs once per sprite and per glyph.
inline void writeQuad(float* out, const omath::vec4& area, omath::vec2 origin, float rotation,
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

// Points attributes 0 (position), 1 (texture coordinate) and 2 (colour) of
// the bound vertex array into the bound GL_ARRAY_BUFFER of quad vertices.
void pointQuadAttributes();

}  // namespace engine
