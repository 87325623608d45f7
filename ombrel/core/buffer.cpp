#include "ombrel/core/buffer.hpp"

#include <utility>

namespace ombrel {

GlBuffer::GlBuffer() { platform::gl().glGenBuffers(1, &id_); }

GlBuffer::~GlBuffer() {
    if (id_ != 0 && platform::glLoaded()) platform::gl().glDeleteBuffers(1, &id_);
}

GlBuffer::GlBuffer(GlBuffer&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

GlBuffer& GlBuffer::operator=(GlBuffer&& other) noexcept {
    if (this != &other) {
        if (id_ != 0 && platform::glLoaded()) platform::gl().glDeleteBuffers(1, &id_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void GlBuffer::upload(GLenum target, std::span<const std::byte> bytes, GLenum usage) const {
    const auto& gl = platform::gl();
    gl.glBindBuffer(target, id_);
    gl.glBufferData(target, static_cast<GLsizeiptr>(bytes.size()),
                    bytes.empty() ? nullptr : bytes.data(), usage);
}

}  // namespace ombrel
