// An owned OpenGL buffer object: generated on construction, deleted on
// destruction, move-only, with whole-store uploads. Needs a current GL
// context. Depends on the GL object owners and platform.
#pragma once

#include <cstddef>
#include <span>

#include "ombrel/core/globject.hpp"
#include "platform/gl.hpp"

namespace ombrel {

class GlBuffer : public GlObject<GlObjectKind::buffer> {
public:
    // Binds to `target` and replaces the whole store with `bytes`.
    void upload(GLenum target, std::span<const std::byte> bytes, GLenum usage) const;
};

}  // namespace ombrel
