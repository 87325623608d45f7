// An owned OpenGL buffer object: generated on construction, deleted on
// destruction, move-only. Needs a current GL context. Depends on platform.
#pragma once

#include <cstddef>
#include <span>

#include "platform/gl.hpp"

namespace ombrel {

class GlBuffer {
public:
    GlBuffer();
    ~GlBuffer();
    GlBuffer(GlBuffer&& other) noexcept;
    GlBuffer& operator=(GlBuffer&& other) noexcept;
    GlBuffer(const GlBuffer&) = delete;
    GlBuffer& operator=(const GlBuffer&) = delete;

    GLuint id() const noexcept { return id_; }
    // Binds to `target` and replaces the whole store with `bytes`.
    void upload(GLenum target, std::span<const std::byte> bytes, GLenum usage) const;

private:
    GLuint id_ = 0;
};

}  // namespace ombrel
