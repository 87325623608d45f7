// The sprite batch: textured, tinted, rotatable quads in pixels of the
// current render target (y down), collected per texture and drawn with one
// call when the texture changes, the batch is full or its owner flushes.
// Blends as premultiplied alpha. Depends on the quad, shader, texture, camera,
// atlas and framebuffer modules; the engine's one batch is made at start-up.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine/math/camera.hpp"
#include "engine/render/quad.hpp"
#include "engine/render/shader.hpp"
#include "platform/gl_object.hpp"
#include "omath/linalg.hpp"

namespace engine {

class Texture;
class Framebuffer;
struct AtlasIndex;

// Flip bits of every draw: bit 0 mirrors horizontally, bit 1 vertically.
namespace SpriteFlip {
inline constexpr int none = 0;
inline constexpr int horizontal = 1;
inline constexpr int vertical = 2;
}  // namespace SpriteFlip

class SpriteBatch {
  public:
    static constexpr std::size_t maxQuads = 10000;
    static constexpr std::size_t floatsPerVertex = quadFloatsPerVertex;
    static constexpr std::size_t floatsPerQuad = quadFloatsPerQuad;

    SpriteBatch();

    // The trailing arguments of every draw: `area` is (x, y, width, height)
    // in target pixels; `source` (x, y, width, height) in texels, the whole
    // image when any component is not finite; the quad is rotated by
    // `rotation` radians about `origin` (pixels from its top-left corner),
    // which lands on (area.x, area.y).
    void draw(const Texture& texture, const omath::vec4& area, const omath::vec4& source = {},
              omath::vec2 origin = {0, 0}, float rotation = 0, int flip = SpriteFlip::none,
              const omath::vec4& color = {1, 1, 1, 1});
    // The source is relative to the entry's pixel rectangle and clamped to it.
    void drawRegion(const AtlasIndex& entry, const omath::vec4& area, const omath::vec4& source = {},
                    omath::vec2 origin = {0, 0}, float rotation = 0, int flip = SpriteFlip::none,
                    const omath::vec4& color = {1, 1, 1, 1});
    // The entry of that name in the engine's atlas collection.
    void drawFromAtlas(const std::string& name, const omath::vec4& area, const omath::vec4& source = {},
                       omath::vec2 origin = {0, 0}, float rotation = 0, int flip = SpriteFlip::none,
                       const omath::vec4& color = {1, 1, 1, 1});
    // Draws the framebuffer's colour texture at once, after anything pending;
    // the whole texture, flipped upright, when the source is not finite.
    void drawFramebuffer(const Framebuffer& framebuffer, const omath::vec4& area,
                         const omath::vec4& source = {}, omath::vec2 origin = {0, 0}, float rotation = 0,
                         int flip = SpriteFlip::none, const omath::vec4& color = {1, 1, 1, 1});
    // Draws what is pending. Leaves depth testing off and blending on when
    // nothing is, and the reverse after a draw.
    void flush();

    std::size_t pendingQuads() const { return floatCount_ / floatsPerQuad; }
    // Six vertices a pending quad: x, y, u, v, r, g, b, a each.
    std::span<const float> pendingVertices() const { return {vertices_.data(), floatCount_}; }
    const Camera2D& camera() const { return camera_; }

  private:
    // Texture coordinates of the source's edges, before the flips.
    struct Edges {
        float left;
        float right;
        float top;
        float bottom;
    };

    void writeQuad(const omath::vec4& area, omath::vec2 origin, float rotation, Edges edges, int flip,
                   const omath::vec4& color);
    void applyDrawState() const;
    void submit(GLuint texture);

    std::vector<float> vertices_;
    std::size_t floatCount_ = 0;
    std::size_t triangleCount_ = 0;
    platform::VertexArray vao_;
    platform::BufferObject vbo_;
    Shader shader_;
    Camera2D camera_;
    GLint vpLocation_ = -1;
    // The GL name of the pending quads' texture; 0 when nothing is pending.
    GLuint currentTexture_ = 0;
};

// The engine's batch: made by start-up, used by the framebuffer and the game.
void createSpriteBatch();
SpriteBatch& spriteBatch();
bool hasSpriteBatch();
// Releases its OpenGL objects; the context it was made in must be current.
void destroySpriteBatch();

}  // namespace engine
