// Move-only owners of the OpenGL object names the puppet library keeps
// (buffers, vertex arrays, framebuffers, textures): each generates its name
// when made and deletes it when destroyed. Needs the OpenGL entry points
// loaded and a current context. Depends on platform.
#pragma once

#include "platform/gl.hpp"

namespace ombrel {

enum class GlObjectKind { buffer, vertexArray, framebuffer, texture };

template <GlObjectKind Kind>
class GlObject {
public:
    GlObject();
    ~GlObject();
    GlObject(GlObject&& other) noexcept;
    GlObject& operator=(GlObject&& other) noexcept;
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;

    GLuint id() const noexcept { return id_; }

private:
    void release() noexcept;

    GLuint id_ = 0;
};

using GlVertexArray = GlObject<GlObjectKind::vertexArray>;
using GlFramebuffer = GlObject<GlObjectKind::framebuffer>;
using GlTexture = GlObject<GlObjectKind::texture>;

}  // namespace ombrel
