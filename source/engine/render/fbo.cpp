/*
 * Keeps a colour texture and a depth buffer at twice the logical size and shows the texture in the
 * window through the sprite batch. A frame calls begin, draws, calls end and then renderToScreen,
 * which fits the picture into whatever viewport is current at that moment. The logical and the
 * real size change together, and the storage is always made from the real one.
 */
#include "engine/render/fbo.hpp"

#include "engine/render/batcher.hpp"

namespace engine {

using omath::vec2i;
using omath::vec4;

namespace {

vec2i twice(vec2i size) { return vec2i(2 * size.x(), 2 * size.y()); }

}  // namespace

// A picture of 1600 by 800 in a viewport of 1920 by 1200 has the ratios 1.2 and 1.5. The smaller
// one gives 1920 by 960, placed at y = (1200 - 960) / 2 = 120. Both components of realSize are
// divisors and must not be zero.
vec4 letterboxArea(vec2i viewportSize, vec2i realSize) {
    const double scaleX = static_cast<double>(viewportSize.x()) / realSize.x();
    const double scaleY = static_cast<double>(viewportSize.y()) / realSize.y();
    const double scale = scaleX > scaleY ? scaleY : scaleX;
    vec4 area(0, 0, static_cast<float>(realSize.x() * scale), static_cast<float>(realSize.y() * scale));
    // With equal ratios neither branch runs and the picture fills the viewport from (0, 0).
    if (scaleY < scaleX) {
        area.x() = (static_cast<float>(viewportSize.x()) - area.z()) / 2;
    } else if (scaleX < scaleY) {
        area.y() = (static_cast<float>(viewportSize.y()) - area.w()) / 2;
    }
    return area;
}

// Only a pointer to the window is kept, and end reads through it, so the window must outlive the
// framebuffer.
Framebuffer::Framebuffer(Window& window, vec2i size)
    : window_(&window),
      size_(size),
      realSize_(twice(size)),
      fbo_(platform::FramebufferObject::generate()),
      colorTexture_(platform::TextureObject::generate()),
      depthBuffer_(platform::Renderbuffer::generate()) {
    const platform::GlApi& gl = platform::gl();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo_.name());
    gl.glEnable(GL_BLEND);
    gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.glEnable(GL_CULL_FACE);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LESS);
    allocateStorage();
    gl.glBindTexture(GL_TEXTURE_2D, colorTexture_.name());
    // The default minifying filter expects mipmaps. This texture has only level 0 and would be
    // incomplete without this setting.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamped so that a window larger than the texture never blends the
    // opposite edge into the border texels.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The attachments name the objects and not their storage, so resize can allocate anew without
    // attaching them again.
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_.name());
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_.name(), 0);
}

void Framebuffer::allocateStorage() const {
    const platform::GlApi& gl = platform::gl();
    gl.glBindTexture(GL_TEXTURE_2D, colorTexture_.name());
    // No pixels are passed, so the contents are undefined until something is drawn or cleared.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, realWidth(), realHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    nullptr);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_.name());
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, realWidth(), realHeight());
}

void Framebuffer::begin() {
    platform::gl().glBindFramebuffer(GL_FRAMEBUFFER, fbo_.name());
    setRenderTarget({0, 0, realWidth(), realHeight()}, width(), height());
}

void Framebuffer::end() {
    platform::gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Read on each call, so a changed window size takes effect at the next end.
    const int windowWidth = window_->width();
    const int windowHeight = window_->height();
    setRenderTarget({0, 0, windowWidth, windowHeight}, windowWidth, windowHeight);
}

void Framebuffer::resize(vec2i size) {
    size_ = size;
    realSize_ = twice(size);
    // Comes last because it reads the real size set just above.
    allocateStorage();
}

void Framebuffer::renderToScreen() const {
    // The window must be the target by now: between begin and end the texture would be read while
    // it is being drawn into.
    const Viewport& target = viewport();
    const vec4 area = letterboxArea(vec2i(target.width, target.height), realSize_);
    spriteBatch().drawFramebuffer(*this, area);
}

}  // namespace engine
