// One textured, tinted 2D quad as the sprite batch and the text batch write
// it: six vertices, two counter-clockwise triangles on screen (so that face
// culling keeps them), of position x, y (target pixels), texture coordinate
// u, v (texels) and colour r, g, b, a, 32 bytes each. Depends on omath and
// the OpenGL table.
#pragma once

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
void writeQuad(float* out, const omath::vec4& area, omath::vec2 origin, float rotation,
               const QuadEdges& edges, const omath::vec4& color);

// Points attributes 0 (position), 1 (texture coordinate) and 2 (colour) of
// the bound vertex array into the bound GL_ARRAY_BUFFER of quad vertices.
void pointQuadAttributes();

}  // namespace engine
