/*
 * Replaces a buffer's whole store through the given target and leaves it bound there; empty input
 * gives a zero-sized store.
 */
#include "ombrel/core/buffer.hpp"

namespace ombrel {

void GlBuffer::upload(GLenum target, std::span<const std::byte> bytes, GLenum usage) const {
    const auto& gl = platform::gl();
    gl.glBindBuffer(target, name());
    gl.glBufferData(target, static_cast<GLsizeiptr>(bytes.size()),
                    bytes.empty() ? nullptr : bytes.data(), usage);
}

}  // namespace ombrel
