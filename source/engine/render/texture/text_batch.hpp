// The glyph drawing objects every font shares: the glyph program (sprite
// vertex and glyph fragment sources), its camera at (0, 0), one vertex
// array object and the one vertex storage and buffer that glyph quads wait
// in until their font flushes. The quads pending are those of one glyph
// texture: a font that adds quads while another font's are pending draws
// those first, as the sprite batch does when the texture changes. Depends
// on the quad, shader and camera modules and a current OpenGL context.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/math/camera.hpp"
#include "engine/render/quad.hpp"
#include "engine/render/shader.hpp"
#include "omath/linalg.hpp"
#include "platform/gl.hpp"
#include "platform/gl_object.hpp"

namespace engine {

class TextBatch {
  public:
    static constexpr std::size_t maxQuads = 10000;
    static constexpr std::size_t maxFloats = maxQuads * quadFloatsPerQuad;

    TextBatch();

    // Appends one quad of the texture (a GL name); a full batch is drawn first.
    void add(GLuint texture, const omath::vec4& area, omath::vec2 origin, float rotation,
             const QuadEdges& edges, const omath::vec4& color);
    // Draws the texture's pending quads. With none pending it still sets
    // the same state and issues a draw of no vertices, and leaves another
    // texture's quads pending.
    void flush(GLuint texture);
    std::size_t pendingQuads(GLuint texture) const;
    // Forgets the texture's pending quads (their font is going).
    void discard(GLuint texture);

  private:
    void draw(GLuint texture, std::size_t floats, std::size_t triangles);

    // On the heap: the storage is about 2 MB, as large as a Windows
    // thread's whole stack.
    std::vector<float> vertices_ = std::vector<float>(maxFloats);
    std::size_t floatCount_ = 0;
    std::size_t triangleCount_ = 0;
    // The texture of the pending quads; 0 when none are pending.
    GLuint pendingTexture_ = 0;
    platform::VertexArray vao_;
    platform::BufferObject vbo_;
    Camera2D camera_;
    Shader shader_;
    GLint vpLocation_ = -1;
};

}  // namespace engine
