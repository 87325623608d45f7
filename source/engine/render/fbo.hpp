// The game's off-screen render target: laid out at a logical size, rendered
// at twice that size, and drawn into the window scaled uniformly to fit and
// centred (letterbox or pillarbox). While it is bound the cameras see the
// logical size as the target and the real size as the viewport. Depends on
// the window's render-target values and on the sprite batch.
#pragma once

#include "engine/core/window.hpp"
#include "platform/gl_object.hpp"
#include "omath/linalg.hpp"

namespace engine {

// Where a picture of `realSize` is drawn in a viewport of `viewportSize`:
// scaled by the smaller of the two ratios and centred on the other axis.
omath::vec4 letterboxArea(omath::vec2i viewportSize, omath::vec2i realSize);

class Framebuffer {
  public:
    // Leaves the new framebuffer bound, with blending, face culling and depth
    // testing (GL_LESS) on.
    Framebuffer(Window& window, omath::vec2i size);

    // Binds it: the viewport is the real size, the target the logical size.
    void begin();
    // Binds the window again with its drawable size as viewport and target.
    void end();
    // New storage at twice the new logical size; viewport and target stay.
    void resize(omath::vec2i size);
    // Draws the colour texture letterboxed into the current viewport.
    void renderToScreen() const;

    int width() const { return size_.x(); }
    int height() const { return size_.y(); }
    omath::vec2i size() const { return size_; }
    int realWidth() const { return realSize_.x(); }
    int realHeight() const { return realSize_.y(); }
    omath::vec2i realSize() const { return realSize_; }
    GLuint id() const { return fbo_.name(); }
    GLuint colorTexture() const { return colorTexture_.name(); }

  private:
    void allocateStorage() const;

    Window* window_;
    omath::vec2i size_;
    omath::vec2i realSize_;
    platform::FramebufferObject fbo_;
    platform::TextureObject colorTexture_;
    platform::Renderbuffer depthBuffer_;
};

}  // namespace engine
