// Move-only owners of OpenGL object names (buffers, vertex arrays,
// framebuffers, renderbuffers, textures): each generates its name when made
// and deletes it when destroyed. Needs the OpenGL entry points loaded and a
// current context. Objects that outlive the GL library are left alone.
#pragma once

#include "platform/gl.hpp"

namespace platform {

enum class GlObjectKind { buffer, vertexArray, framebuffer, renderbuffer, texture };

template <GlObjectKind Kind>
class GlObject {
  public:
    // Holds no name until assigned a generated one.
    GlObject() = default;
    static GlObject generate();

    ~GlObject();
    GlObject(GlObject&& other) noexcept;
    GlObject& operator=(GlObject&& other) noexcept;
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;

    GLuint name() const noexcept { return name_; }

  private:
    explicit GlObject(GLuint name) : name_(name) {}
    void release() noexcept;

    GLuint name_ = 0;
};

using BufferObject = GlObject<GlObjectKind::buffer>;
using VertexArray = GlObject<GlObjectKind::vertexArray>;
using FramebufferObject = GlObject<GlObjectKind::framebuffer>;
using Renderbuffer = GlObject<GlObjectKind::renderbuffer>;
using TextureObject = GlObject<GlObjectKind::texture>;

// A texture larger than the driver takes would get no storage and leave an
// error pending: raises platform::Error naming both sizes instead.
void requireTextureSize(int width, int height);

}  // namespace platform
