/*
 * Ties each OpenGL object name to one owner that deletes it. The template members forward to two
 * switch functions, which pick the glGen or glDelete call for the kind from the loaded table. Zero
 * stands for "no name": a move leaves it in the source, and release skips it.
 */
#include "platform/gl_object.hpp"

#include <utility>

#include "platform/error.hpp"
#include "platform/format.hpp"

namespace platform {

namespace {

GLuint generateName(GlObjectKind kind) {
    const GlApi& api = gl();
    GLuint name = 0;
    switch (kind) {
        case GlObjectKind::buffer: api.glGenBuffers(1, &name); break;
        case GlObjectKind::vertexArray: api.glGenVertexArrays(1, &name); break;
        case GlObjectKind::framebuffer: api.glGenFramebuffers(1, &name); break;
        case GlObjectKind::renderbuffer: api.glGenRenderbuffers(1, &name); break;
        case GlObjectKind::texture: api.glGenTextures(1, &name); break;
    }
    return name;
}

void deleteName(GlObjectKind kind, GLuint name) {
    const GlApi& api = gl();
    switch (kind) {
        case GlObjectKind::buffer: api.glDeleteBuffers(1, &name); break;
        case GlObjectKind::vertexArray: api.glDeleteVertexArrays(1, &name); break;
        case GlObjectKind::framebuffer: api.glDeleteFramebuffers(1, &name); break;
        case GlObjectKind::renderbuffer: api.glDeleteRenderbuffers(1, &name); break;
        case GlObjectKind::texture: api.glDeleteTextures(1, &name); break;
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
    // Moving an object onto itself would otherwise delete the very name it is to keep.
    if (this != &other) {
        release();
        name_ = std::exchange(other.name_, 0);
    }
    return *this;
}

template <GlObjectKind Kind>
void GlObject<Kind>::release() noexcept {
    // The load test comes before the table is used, because its entries are only bound by a
    // successful load.
    if (name_ != 0 && glLoaded()) deleteName(Kind, name_);
    name_ = 0;
}

// The member definitions are in this source file, so a kind needs its instantiation here before
// other files can link against it.
template class GlObject<GlObjectKind::buffer>;
template class GlObject<GlObjectKind::vertexArray>;
template class GlObject<GlObjectKind::framebuffer>;
template class GlObject<GlObjectKind::renderbuffer>;
template class GlObject<GlObjectKind::texture>;

void requireTextureSize(int width, int height) {
    GLint largest = 0;
    gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // Each side is tested alone and the limit itself is allowed: with a limit of 16384, 16384 x
    // 16384 passes and 16385 x 1 throws.
    if (width > largest || height > largest) {
        throw Error(
            format("the image is %s x %s pixels, larger than the %s x %s this driver takes for a texture",
                   width, height, largest, largest));
    }
}

}  // namespace platform
