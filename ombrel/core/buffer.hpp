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

    // Binds to `target` and replaces the whole store with `bytes`.
    void upload(GLenum target, std::span<const std::byte> bytes, GLenum usage) const;

    GLuint name() const noexcept { return object_.name(); }

private:
    platform::BufferObject object_;
};

}  // namespace ombrel
