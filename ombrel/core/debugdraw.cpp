/*
 * Draws coloured lines and points by uploading the vertices afresh on each call to shared debug
 * buffers. Both paths run prepare, issue one draw, then run finish, which puts back the draw
 * buffers and blending that prepare changed. Rectangles are reduced to lines.
 */
#include "ombrel/core/debugdraw.hpp"

#include "ombrel/core/renderer.hpp"
#include "platform/gl.hpp"

namespace ombrel {

namespace {

// Binds the debug vertex array with `points` at attribute 0 and `program`
// in use, on the albedo channel alone (the debug programs write nothing else).
void prepare(std::span<const omath::vec3> points, const PuppetProgram& program, const omath::mat4& mvp,
             const omath::vec4& color) {
    const platform::GlApi& gl = platform::gl();
    // Bound first because the attribute setup below is recorded in whichever vertex array is
    // current.
    gl.glBindVertexArray(debugVao());
    gl.glBindBuffer(GL_ARRAY_BUFFER, debugVertexBuffer());
    const std::span<const std::byte> bytes = std::as_bytes(points);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()),
                    bytes.empty() ? nullptr : bytes.data(), GL_DYNAMIC_DRAW);
    gl.glEnableVertexAttribArray(0);
    // Captures the buffer bound to GL_ARRAY_BUFFER at this moment; stride 0 means the points are
    // read as tightly packed triples of floats.
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    program.shader.use();
    program.shader.setUniform(program.mvp, mvp);
    program.shader.setUniform(program.color, color);
    const GLenum albedo = GL_COLOR_ATTACHMENT0;
    gl.glDrawBuffers(1, &albedo);
    gl.glBlendEquation(GL_FUNC_ADD);
    // Colour 0.4 with alpha 0.25 over colour 0.8 gives 0.1 + 0.6 = 0.7, while alpha adds: 0.25
    // onto 0.5 gives 0.75.
    gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
}

void finish() {
    const platform::GlApi& gl = platform::gl();
    gl.glDisableVertexAttribArray(0);
    // Re-enables all three outputs, since prepare left only the first one active.
    const GLenum channels[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    gl.glDrawBuffers(3, channels);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

void drawDebugLines(std::span<const omath::vec3> points, std::span<const std::uint16_t> indices,
                    const omath::mat4& mvp, const omath::vec4& color, float width) {
    // Returns before any GL state is touched, so there is nothing for finish to restore.
    if (points.empty() || indices.empty()) return;
    const platform::GlApi& gl = platform::gl();
    prepare(points, puppetPrograms().debugLine, mvp, color);
    // Has to follow prepare: the element buffer binding belongs to the current vertex array, which
    // prepare binds.
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, debugIndexBuffer());
    const std::span<const std::byte> bytes = std::as_bytes(indices);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(),
                    GL_DYNAMIC_DRAW);
    gl.glEnable(GL_LINE_SMOOTH);
    gl.glLineWidth(width);
    // The count is of indices, not lines, so eight indices draw four lines; the null pointer is
    // offset zero in the bound index buffer.
    gl.glDrawElements(GL_LINES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
    gl.glLineWidth(1);
    gl.glDisable(GL_LINE_SMOOTH);
    finish();
}

void drawDebugRect(const omath::vec4& rect, const omath::mat4& mvp, const omath::vec4& color, float width) {
    const omath::vec3 corners[] = {
        {rect.x(), rect.y(), 0}, {rect.z(), rect.y(), 0}, {rect.z(), rect.w(), 0}, {rect.x(), rect.w(), 0}};
    // For rect (0, 0, 4, 2) the corners are (0, 0), (4, 0), (4, 2), (0, 2); each pair joins
    // neighbours and the last, 3 to 0, closes the outline.
    const std::uint16_t sides[] = {0, 1, 1, 2, 2, 3, 3, 0};
    drawDebugLines(corners, sides, mvp, color, width);
}

void drawDebugPoints(std::span<const omath::vec3> points, const omath::mat4& mvp, const omath::vec4& color,
                     float size) {
    if (points.empty()) return;
    const platform::GlApi& gl = platform::gl();
    prepare(points, puppetPrograms().debugPoint, mvp, color);
    gl.glPointSize(size);
    gl.glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size()));
    // Size is global GL state, so it goes back to 1 as the line width does.
    gl.glPointSize(1);
    finish();
}

}  // namespace ombrel
