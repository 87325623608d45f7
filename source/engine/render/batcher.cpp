/*
 * Gathers quads in one array in memory and sends them to OpenGL with one draw call per run of
 * equal textures. The atlas draws turn their region into a texel rectangle and go through draw,
 * which appends with writeQuad; flush hands the array to submit, which uploads, draws and empties
 * it. A framebuffer is drawn alone, after whatever was pending. Quads therefore appear in the
 * order of the calls, and the owner must flush at the end or the last ones stay in the array.
 */
#include "engine/render/batcher.hpp"

#include <cmath>

#include "engine/core/slot.hpp"
#include "engine/render/fbo.hpp"
#include "engine/render/quad.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/texture/atlas.hpp"

namespace engine {

using omath::vec2;
using omath::vec4;

namespace {

// With six vertices of eight floats a quad takes 48 floats, so this is 480,000. The array in
// memory and the buffer object both have this fixed size.
constexpr std::size_t capacity = SpriteBatch::maxQuads * SpriteBatch::floatsPerQuad;

Slot<SpriteBatch>& batchSlot() {
    static Slot<SpriteBatch> slot;
    return slot;
}

float clampTo(float value, float high) { return std::fmin(std::fmax(value, 0.0f), high); }

}  // namespace

// Members are initialised in the order of their declaration, so the shader exists by the time its
// uniform location is asked for.
SpriteBatch::SpriteBatch()
    : vertices_(capacity, 0.0f),
      vao_(platform::VertexArray::generate()),
      vbo_(platform::BufferObject::generate()),
      shader_(spriteVertexSource, spriteFragmentSource),
      vpLocation_(shader_.getUniformLocation("vp")) {
    const platform::GlApi& gl = platform::gl();
    // Both must be bound before the attributes are described: the vertex array records the layout
    // together with the buffer bound at that moment. The storage is allocated once at full size,
    // and submit later overwrites only its front.
    gl.glBindVertexArray(vao_.name());
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity * sizeof(float)), vertices_.data(),
                    GL_DYNAMIC_DRAW);
    // The vertex array keeps the layout: position, texture coordinate, colour.
    pointQuadAttributes();
    for (GLuint attribute = 0; attribute < 3; ++attribute) {
        gl.glEnableVertexAttribArray(attribute);
    }
}

void SpriteBatch::draw(const Texture& texture, const vec4& area, const vec4& source, vec2 origin,
                       float rotation, int flip, const vec4& color) {
    // Testing for equality is enough because the count grows by whole quads and the capacity is a
    // multiple of one. The 10,001st quad finds the array full and sends the first 10,000.
    if (floatCount_ == capacity) flush();
    if (currentTexture_ != texture.id()) flush();
    // Set after the flush, because submit resets it to 0 and the pending quads still needed the
    // old name.
    currentTexture_ = texture.id();
    // For a whole image of 64 by 32 texels the edges below become 0.05 and 63.9 across, 0.05 and
    // 31.9 down.
    const vec4 whole = omath::vecIsFinite(source) ? source
                                                  : vec4(0, 0, static_cast<float>(texture.width()),
                                                         static_cast<float>(texture.height()));
    // The near edges move in by 0.05 texel and the far ones by 0.1 so that
    // linear filtering never reaches the neighbouring image in an atlas page.
    const Edges inset{static_cast<float>(static_cast<double>(whole.x()) + 0.05),
                      static_cast<float>(static_cast<double>(whole.x() + whole.z()) - 0.1),
                      static_cast<float>(static_cast<double>(whole.y()) + 0.05),
                      static_cast<float>(static_cast<double>(whole.y() + whole.w()) - 0.1)};
    writeQuad(area, origin, rotation, inset, flip, color);
}

void SpriteBatch::drawRegion(const AtlasIndex& entry, const vec4& area, const vec4& source, vec2 origin,
                             float rotation, int flip, const vec4& color) {
    // A source is shifted by the region's corner: (8, 0, 16, 16) in a region at (100, 40) starts
    // at (108, 40) in the page. Without a finite source the region itself is used.
    const vec4& region = entry.area;
    vec4 inPage = region;
    if (omath::vecIsFinite(source)) {
        inPage =
            vec4(region.x() + clampTo(source.x(), region.z()), region.y() + clampTo(source.y(), region.w()),
                 clampTo(source.z(), region.z()), clampTo(source.w(), region.w()));
    }
    draw(entry.atlas->texture(), area, inPage, origin, rotation, flip, color);
}

void SpriteBatch::drawFromAtlas(const std::string& name, const vec4& area, const vec4& source, vec2 origin,
                                float rotation, int flip, const vec4& color) {
    drawRegion(atlasCollection().get(name), area, source, origin, rotation, flip, color);
}

void SpriteBatch::drawFramebuffer(const Framebuffer& framebuffer, const vec4& area, const vec4& source,
                                  vec2 origin, float rotation, int flip, const vec4& color) {
    // The quad goes into the same array, and submit draws everything there with one texture, so
    // older quads would otherwise be drawn with the framebuffer's picture.
    if (floatCount_ > 0) flush();
    const auto width = static_cast<float>(framebuffer.realWidth());
    const auto height = static_cast<float>(framebuffer.realHeight());
    // The texture is drawn bottom row last: rendering into it put the top of
    // the picture at its last row.
    const vec4 whole = omath::vecIsFinite(source) ? source : vec4(0, height, width, -height);
    // For a texture of 100 by 200 the top edge is 200 and the bottom edge 0, which turns the
    // picture upright. The edges are not moved in, as the texture has no neighbouring images.
    writeQuad(area, origin, rotation, {whole.x(), whole.x() + whole.z(), whole.y(), whole.y() + whole.w()},
              flip, color);
    applyDrawState();
    submit(framebuffer.colorTexture());
}

void SpriteBatch::flush() {
    applyDrawState();
    if (currentTexture_ == 0) return;
    submit(currentTexture_);
}

// Does not check for room: draw flushes a full array first, and drawFramebuffer starts from an
// empty one.
void SpriteBatch::writeQuad(const vec4& area, vec2 origin, float rotation, Edges edges, int flip,
                            const vec4& color) {
    // A flip swaps texture edges and leaves the corners in place: with the edges 0.05 and 63.9, a
    // horizontal flip puts 63.9 on the left. A value of 3 flips both ways.
    const bool flipX = (flip & SpriteFlip::horizontal) != 0;
    const bool flipY = (flip & SpriteFlip::vertical) != 0;
    const QuadEdges flipped{flipX ? edges.right : edges.left, flipX ? edges.left : edges.right,
                            flipY ? edges.bottom : edges.top, flipY ? edges.top : edges.bottom};
    // The qualifier is needed because the member of the same name hides the free function.
    engine::writeQuad(vertices_.data() + floatCount_, area, origin, rotation, flipped, color);
    floatCount_ += floatsPerQuad;
    triangleCount_ += 2;
}

void SpriteBatch::applyDrawState() const {
    const platform::GlApi& gl = platform::gl();
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEnable(GL_BLEND);
    gl.glEnablei(GL_BLEND, 0);
    // The source colour is added unscaled, so it must already be multiplied by its alpha:
    // half-transparent white is (0.5, 0.5, 0.5, 0.5).
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void SpriteBatch::submit(GLuint texture) {
    const platform::GlApi& gl = platform::gl();
    gl.glBindVertexArray(vao_.name());
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    // Uploads only the filled part: three quads are 144 floats, or 576 bytes, and are drawn below
    // as 6 triangles with 18 vertices.
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(floatCount_ * sizeof(float)),
                       vertices_.data());
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    shader_.use();
    shader_.setUniform(vpLocation_, camera_.matrix());
    gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangleCount_ * 3));
    // Emptying the array here lets the next quad start at its front. The blend and depth switches
    // below undo applyDrawState, which is why it has to run again before every submit.
    currentTexture_ = 0;
    floatCount_ = 0;
    triangleCount_ = 0;
    gl.glDisable(GL_BLEND);
    gl.glEnable(GL_DEPTH_TEST);
}

void createSpriteBatch() { batchSlot().emplace(); }

SpriteBatch& spriteBatch() { return batchSlot().get("sprite batch"); }

bool hasSpriteBatch() { return batchSlot().has(); }

void destroySpriteBatch() { batchSlot().reset(); }

}  // namespace engine
