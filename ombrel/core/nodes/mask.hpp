// Mask: a drawable that is never drawn in colour and serves as a mask source
// covering its whole triangle area, at the rest positions of its vertices
// (the mask program has no deformation input). Its JSON form is the
// drawable's. Type name "Mask". Needs a current GL context and the puppet
// renderer. Depends on the drawable, the shared node helpers and the renderer.
#pragma once

#include <string_view>

#include "ombrel/core/nodes/drawable.hpp"

namespace ombrel {

class Mask : public Drawable {
  public:
    static constexpr std::string_view typeName = "Mask";

    std::string_view typeId() const noexcept override { return typeName; }
    // When enabled, the children's draw; the mask itself draws nothing.
    void draw() override;
    void drawSelf() override {}
    // Its triangles into the stencil (1, or 0 when dodging), no colour.
    void drawAsMask(bool dodge) override;
    // The triangles in opaque black into whatever target and state are set.
    void drawSelfDirect(bool asMask) override;

  private:
    void drawGeometry();
};

}  // namespace ombrel
