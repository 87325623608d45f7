#include "ombrel/core/buffer.hpp"

namespace ombrel {

void GlBuffer::upload(GLenum target, std::span<const std::byte> bytes, GLenum usage) {
    const auto& gl = platform::gl();
    gl.glBindBuffer(target, name());
    if (hasStore_ && bytes.size() == size_) {
        // Rewriting a store of the same size keeps the driver from making a new one.
        if (!bytes.empty())
            gl.glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
        return;
    }
    gl.glBufferData(target, static_cast<GLsizeiptr>(bytes.size()), bytes.empty() ? nullptr : bytes.data(),
                    usage);
    size_ = bytes.size();
    hasStore_ = true;
}

}  // namespace ombrel
