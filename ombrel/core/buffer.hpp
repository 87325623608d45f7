// An owned OpenGL buffer object: generated on construction, deleted on
// destruction, move-only, with whole-store uploads. Needs a current GL
// context. Depends on platform.
#pragma once

#include <cstddef>
#include <span>

#include "platform/gl.hpp"
#include "platform/gl_object.hpp"

namespace ombrel {

class GlBuffer {
  public:
    GlBuffer() : object_(platform::BufferObject::generate()) {}

    // Binds to `target` and makes `bytes` the whole store: written in place
    // when the store already has that size (deformations every frame), else
    // a new store with `usage`.
    void upload(GLenum target, std::span<const std::byte> bytes, GLenum usage);

    GLuint name() const noexcept { return object_.name(); }

  private:
    platform::BufferObject object_;
    // The size of the store given last; none before the first upload.
    std::size_t size_ = 0;
    bool hasStore_ = false;
};

}  // namespace ombrel
