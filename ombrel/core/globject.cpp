/*
 * Ties the lifetime of an OpenGL name to a C++ object, with the kind chosen at compile time. Name
 * 0 marks an owner that holds nothing: moves leave it behind, and release skips it, so each name
 * is deleted by one owner.
 */
#include "ombrel/core/globject.hpp"

#include <utility>

namespace ombrel {

template <GlObjectKind Kind>
GlObject<Kind>::GlObject() {
    const platform::GlApi& gl = platform::gl();
    if constexpr (Kind == GlObjectKind::buffer) gl.glGenBuffers(1, &id_);
    if constexpr (Kind == GlObjectKind::vertexArray) gl.glGenVertexArrays(1, &id_);
    if constexpr (Kind == GlObjectKind::framebuffer) gl.glGenFramebuffers(1, &id_);
    if constexpr (Kind == GlObjectKind::texture) gl.glGenTextures(1, &id_);
}

template <GlObjectKind Kind>
GlObject<Kind>::~GlObject() {
    release();
}

template <GlObjectKind Kind>
GlObject<Kind>::GlObject(GlObject&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

template <GlObjectKind Kind>
GlObject<Kind>& GlObject<Kind>::operator=(GlObject&& other) noexcept {
    // Without this test, self-assignment would delete the object's own name.
    if (this != &other) {
        release();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

template <GlObjectKind Kind>
void GlObject<Kind>::release() noexcept {
    // An owner destroyed while the entry points are not loaded makes no GL call, as there would be
    // no function to delete with.
    if (id_ == 0 || !platform::glLoaded()) return;
    const platform::GlApi& gl = platform::gl();
    if constexpr (Kind == GlObjectKind::buffer) gl.glDeleteBuffers(1, &id_);
    if constexpr (Kind == GlObjectKind::vertexArray) gl.glDeleteVertexArrays(1, &id_);
    if constexpr (Kind == GlObjectKind::framebuffer) gl.glDeleteFramebuffers(1, &id_);
    if constexpr (Kind == GlObjectKind::texture) gl.glDeleteTextures(1, &id_);
    id_ = 0;
}

// The member definitions live in this source file, so each kind used elsewhere must be
// instantiated here; a new kind needs its own line or it fails to link.
template class GlObject<GlObjectKind::buffer>;
template class GlObject<GlObjectKind::vertexArray>;
template class GlObject<GlObjectKind::framebuffer>;
template class GlObject<GlObjectKind::texture>;

}  // namespace ombrel
