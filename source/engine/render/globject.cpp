/*
 * Gives each OpenGL object name a single owner that deletes it on destruction. The kind is a
 * template parameter, and two switches map it to the matching glGen and glDelete calls. Name 0
 * means that nothing is owned, the state a moved-from object is left in. Deletion goes through the
 * current OpenGL context, so owners must be destroyed while it is alive.
 */
#include "engine/render/globject.hpp"

#include <utility>

namespace engine {

namespace {

GLuint generateName(GlObjectKind kind) {
    const platform::GlApi& gl = platform::gl();
    GLuint name = 0;
    switch (kind) {
        case GlObjectKind::buffer: gl.glGenBuffers(1, &name); break;
        case GlObjectKind::vertexArray: gl.glGenVertexArrays(1, &name); break;
        case GlObjectKind::framebuffer: gl.glGenFramebuffers(1, &name); break;
        case GlObjectKind::renderbuffer: gl.glGenRenderbuffers(1, &name); break;
        case GlObjectKind::texture: gl.glGenTextures(1, &name); break;
    }
    return name;
}

void deleteName(GlObjectKind kind, GLuint name) {
    const platform::GlApi& gl = platform::gl();
    switch (kind) {
        case GlObjectKind::buffer: gl.glDeleteBuffers(1, &name); break;
        case GlObjectKind::vertexArray: gl.glDeleteVertexArrays(1, &name); break;
        case GlObjectKind::framebuffer: gl.glDeleteFramebuffers(1, &name); break;
        case GlObjectKind::renderbuffer: gl.glDeleteRenderbuffers(1, &name); break;
        case GlObjectKind::texture: gl.glDeleteTextures(1, &name); break;
    }
}

}  // namespace

template <GlObjectKind Kind>
GlObject<Kind> GlObject<Kind>::generate() {
    return GlObject(generateName(Kind));
}

template <GlObjectKind Kind>
GlObject<Kind>::~GlObject() {
    release();
}

template <GlObjectKind Kind>
GlObject<Kind>::GlObject(GlObject&& other) noexcept : name_(std::exchange(other.name_, 0)) {}

template <GlObjectKind Kind>
GlObject<Kind>& GlObject<Kind>::operator=(GlObject&& other) noexcept {
    // Without this test a self-move would delete the name it is meant to keep.
    if (this != &other) {
        release();
        name_ = std::exchange(other.name_, 0);
    }
    return *this;
}

template <GlObjectKind Kind>
void GlObject<Kind>::release() noexcept {
    // An empty owner makes no OpenGL call, and zeroing the name afterwards makes a second release
    // harmless.
    if (name_ != 0) deleteName(Kind, name_);
    name_ = 0;
}

// The member definitions are in this source file, so each kind used elsewhere must be instantiated
// here or it will not link.
template class GlObject<GlObjectKind::buffer>;
template class GlObject<GlObjectKind::vertexArray>;
template class GlObject<GlObjectKind::framebuffer>;
template class GlObject<GlObjectKind::renderbuffer>;
template class GlObject<GlObjectKind::texture>;

}  // namespace engine
