/*
 * Collects glyph quads in a CPU-side array and sends them to OpenGL in one draw per run of quads
 * with the same texture. add writes behind the quads already waiting; flush uploads and draws
 * them, then empties the batch. The two counts and pendingTexture_ change together, so a
 * floatCount_ above zero means that all waiting quads belong to pendingTexture_.
 */
#include "engine/render/texture/text_batch.hpp"

namespace engine {

using omath::vec2;
using omath::vec4;

TextBatch::TextBatch()
    : vao_(platform::VertexArray::generate()),
      vbo_(platform::BufferObject::generate()),
      shader_(spriteVertexSource, glyphFragmentSource),
      vpLocation_(shader_.getUniformLocation("vp")) {
    const platform::GlApi& gl = platform::gl();
    gl.glBindVertexArray(vao_.name());
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    // Allocates the buffer at its full size once. draw then overwrites only its front with
    // glBufferSubData, which cannot enlarge a buffer.
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)),
                    vertices_.data(), GL_DYNAMIC_DRAW);
}

void TextBatch::add(GLuint texture, const vec4& area, vec2 origin, float rotation, const QuadEdges& edges,
                    const vec4& color) {
    if (pendingTexture_ != texture && floatCount_ > 0) flush(pendingTexture_);
    // A texture change has already emptied the batch above, so a full batch here holds this same
    // texture's quads: flush(texture) draws them and makes room for writeQuad.
    if (floatCount_ == maxFloats) flush(texture);
    pendingTexture_ = texture;
    writeQuad(vertices_.data() + floatCount_, area, origin, rotation, edges, color);
    floatCount_ += quadFloatsPerQuad;
    triangleCount_ += 2;
}

void TextBatch::flush(GLuint texture) {
    if (texture != pendingTexture_) {
        draw(texture, 0, 0);
        return;
    }
    draw(texture, floatCount_, triangleCount_);
    floatCount_ = 0;
    triangleCount_ = 0;
    pendingTexture_ = 0;
}

std::size_t TextBatch::pendingQuads(GLuint texture) const {
    return texture == pendingTexture_ ? triangleCount_ / 2 : 0;
}

void TextBatch::discard(GLuint texture) {
    if (texture != pendingTexture_) return;
    floatCount_ = 0;
    triangleCount_ = 0;
    pendingTexture_ = 0;
}

void TextBatch::draw(GLuint texture, std::size_t floats, std::size_t triangles) {
    const platform::GlApi& gl = platform::gl();
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEnable(GL_BLEND);
    // Expects colours premultiplied by alpha: the source is added whole and only the target is
    // scaled.
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    gl.glBindVertexArray(vao_.name());
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(floats * sizeof(float)), vertices_.data());

    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    shader_.use();
    shader_.setUniform(vpLocation_, camera_.matrix());

    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    gl.glEnableVertexAttribArray(2);
    pointQuadAttributes();
    // Three quads count as 6 triangles and so draw 18 vertices.
    gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles * 3));
    gl.glDisableVertexAttribArray(0);
    gl.glDisableVertexAttribArray(1);
    gl.glDisableVertexAttribArray(2);

    // Blending ends off and the depth test on, whatever they were before the call.
    gl.glDisable(GL_BLEND);
    gl.glEnable(GL_DEPTH_TEST);
}

}  // namespace engine
