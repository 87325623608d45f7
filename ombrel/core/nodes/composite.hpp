// Composite: a node that draws every part below it as one layer. The parts
// are drawn, in the composite's own z order, into the renderer's composite
// target, and the result is put onto the scene in one pass with the
// composite's tint, screen tint, opacity, blend mode (always its
// fixed-function form) and masks. Parts inside blend with each other first and
// only then, as a group, with the rest of the puppet. The puppet draws a
// composite that is not inside another one at its place in the z order; its
// children are never drawn by the tree walk. Type name "Composite". Needs a
// current GL context and the puppet renderer. Depends on the node, part and
// shared node helper modules and the renderer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/nodes/common.hpp"
#include "ombrel/core/nodes/node.hpp"
#include "ombrel/core/renderer.hpp"

namespace ombrel {

class Drawable;
class Part;

class Composite : public Node {
  public:
    static constexpr std::string_view typeName = "Composite";

    std::string_view typeId() const noexcept override { return typeName; }
    SceneRole sceneRole() const noexcept override { return SceneRole::composite; }

    // The node's keys, then "blend_mode", "tint", "screenTint",
    // "mask_threshold", "opacity", "propagate_meshgroup" and "masks" (when
    // there are any).
    void serializeSelf(json::Writer& writer, bool recursive) const override;
    // Reads its own keys first, each optional: a value of the wrong kind is
    // passed over, a blend mode name that is no member raises. Without
    // "propagate_meshgroup" the flag is false. Then the node's keys, whose
    // result is the result.
    json::Status deserialize(json::Value value) override;

    // The node's filter steps, only while propagateMeshGroup is set.
    void runPreFilter() override;
    void runPostFilter() override;

    // The node's names, then "tint.r/g/b" and "opacity" (multiplied) and
    // "screenTint.r/g/b" (added).
    bool hasBindableValue(std::string_view name) const override;
    float defaultBindableValue(std::string_view name) const override;
    bool setBindableValue(std::string_view name, float value) override;
    // The offset named, not the base value.
    float getBindableValue(std::string_view name) const override;

    // When enabled, drawSelf; the children are drawn through the part list only.
    void draw() override;
    // The parts that are visible in the tree into the composite target,
    // greatest z-sort first, then the result onto the scene inside the masks.
    void drawSelf() override;
    // The node's step, then every mask binding is resolved in the puppet;
    // bindings whose source is missing or not a drawable are dropped.
    void linkAfterLoad() override;
    void beginOwnFrame() override;
    // Every part at any depth below, nested composites' parts included.
    void collectSubParts() override;

    // The composite as a mask source: its parts are drawn into the composite
    // target, and the scene's stencil becomes 1 (0 when dodging) wherever the
    // result's alpha times the opacity is above the mask threshold. No colour
    // is written to the scene.
    void drawAsMask(bool dodge);

    std::size_t maskCount() const noexcept { return countMasks(masks, MaskingMode::Mask); }
    std::size_t dodgeCount() const noexcept { return countMasks(masks, MaskingMode::DodgeMask); }
    bool isMaskedBy(const Drawable& drawable) const noexcept { return maskIndexOf(&drawable) != -1; }
    // The first binding whose resolved source has the drawable's uuid; -1 for none or null.
    int maskIndexOf(const Drawable* drawable) const noexcept;
    int maskIndexOfUuid(std::uint32_t uuid) const noexcept { return ombrel::maskIndexOfUuid(masks, uuid); }

    // What this frame blits with: base and offset combined, clamped to [0, 1].
    omath::vec3 effectiveTint() const noexcept { return ombrel::offsetTint(tint, offsetTint); }
    omath::vec3 effectiveScreenTint() const noexcept {
        return ombrel::offsetScreenTint(screenTint, offsetScreenTint);
    }
    float effectiveOpacity() const noexcept { return clamp01(opacity * offsetOpacity); }

    const std::vector<Part*>& subParts() const noexcept { return subParts_; }

    // Whether the filters of an enclosing mesh group reach this node and its subtree.
    bool propagateMeshGroup = true;
    BlendMode blendMode = BlendMode::Normal;
    float opacity = 1;
    // Alpha at or below which the composite does not count as mask coverage.
    float maskAlphaThreshold = 0.5f;
    omath::vec3 tint{1, 1, 1};
    omath::vec3 screenTint{0, 0, 0};
    // Applied in order to the result; later bindings overwrite earlier ones.
    std::vector<MaskBinding> masks;

    // Per-frame offsets, reset to their neutral values by beginFrameUpdate.
    float offsetOpacity = 1;
    omath::vec3 offsetTint{1, 1, 1};
    omath::vec3 offsetScreenTint{0, 0, 0};

  private:
    // Where the result is read: the visible parts' pixels and the texels the
    // filtering of a read beside them takes in; the whole scene unless what
    // lies outside the parts, transparent black, leaves the scene as it is.
    PixelArea resultReach(bool outsideKeepsScene);
    // The visible parts into the composite target, cleared (and drawn) only
    // around `reach`; false when there are none.
    bool drawPartsIntoTarget(const PixelArea& reach);
    // The composite target as a quad over the whole scene target.
    void drawQuad();
    void blitResult();

    std::vector<Part*> subParts_;
};

}  // namespace ombrel
