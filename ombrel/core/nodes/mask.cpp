/*
 * Draws a mask's triangles with the mask program. Both the stencil pass and the direct draw end in
 * drawGeometry, which leaves stencil, colour and target state to its callers.
 */
#include "ombrel/core/nodes/mask.hpp"

#include "ombrel/core/nodes/common.hpp"
#include "ombrel/core/renderer.hpp"

namespace ombrel {

void Mask::draw() {
    // Disabling the mask hides its whole subtree.
    if (!enabled) return;
    for (const auto& child : children()) child->draw();
}

void Mask::drawAsMask(bool dodge) {
    drawMaskCoverage(dodge, [this] { drawGeometry(); });
}

void Mask::drawSelfDirect(bool asMask) {
    static_cast<void>(asMask);
    drawGeometry();
}

void Mask::drawGeometry() {
    // An empty mesh leaves the GL state untouched.
    if (mesh.indices.empty()) return;
    const platform::GlApi& gl = platform::gl();
    gl.glBindVertexArray(drawableVao());
    const PuppetProgram& program = puppetPrograms().mask;
    program.shader.use();
    program.shader.setUniform(program.offset, mesh.origin);
    // The mesh-group override does not apply: masks keep their own placement.
    program.shader.setUniform(program.mvp, sceneDrawMatrix(*this, computeWorldTransform().matrix));
    gl.glEnableVertexAttribArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo());
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo());
    // Reads from the bound element buffer, so the null pointer is offset 0; indices are 16 bits
    // wide.
    gl.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_SHORT, nullptr);
    gl.glDisableVertexAttribArray(0);
}

}  // namespace ombrel
