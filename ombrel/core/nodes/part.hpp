// Part: the textured, deformable mesh that makes up everything visible in a
// puppet. Up to three textures (albedo, emissive, bump map) shared with the
// puppet's texture slots, a tint that multiplies its colour, a screen tint
// that lightens it, an opacity, an emission strength, a blend mode and a list
// of masks; parameters change these through per-frame offsets. A part is also
// a mask source: it covers the stencil where its albedo alpha is above its
// mask threshold. Type name "Part". Needs a current GL context and the
// puppet renderer. Depends on the drawable, the shared node helpers
// (blend modes, masks), the texture module and the renderer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/buffer.hpp"
#include "ombrel/core/nodes/common.hpp"
#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/core/texture.hpp"

namespace ombrel {

class Part : public Drawable {
  public:
    static constexpr std::string_view typeName = "Part";
    static constexpr std::size_t albedoSlot = 0;
    static constexpr std::size_t emissiveSlot = 1;
    static constexpr std::size_t bumpSlot = 2;

    // An empty mesh and no textures; the UV buffer is generated, nothing is uploaded.
    Part();

    std::string_view typeId() const noexcept override { return typeName; }
    SceneRole sceneRole() const noexcept override { return SceneRole::part; }

    // The drawable's keys, then "textures" (once puppet files have been read:
    // the index of each slot's texture among the puppet's, 4294967295 for
    // none), "blend_mode", "tint", "screenTint", "emissionStrength", "masks"
    // (when there are any), "mask_threshold", "opacity".
    void serializeSelf(json::Writer& writer, bool recursive) const override;
    // The written form, then "textureUUIDs": each slot's texture uuid or 4294967295.
    void serializePartial(json::Writer& writer, bool recursive) const override;
    // The drawable's keys (a problem there is the result), then the part's.
    // Parts are read from puppet files only: outside one this raises "Loading
    // from texture path is deprecated.". "opacity" and "mask_threshold" are
    // required; "masks" (bindings, or null) replaces the older "masked_by"
    // with "mask_mode"; a mask binding that is refused is left out.
    json::Status deserialize(json::Value value) override;

    // The node's names, then "tint.r/g/b" and "opacity" (multiplied),
    // "screenTint.r/g/b" and "alphaThreshold" (added), "emissionStrength"
    // (multiplied).
    bool hasBindableValue(std::string_view name) const override;
    float defaultBindableValue(std::string_view name) const override;
    bool setBindableValue(std::string_view name, float value) override;
    // The offset named, not the base value.
    float getBindableValue(std::string_view name) const override;

    // When enabled: drawSelf, then every child's draw.
    void draw() override;
    // The colour pass, inside the stencil masking when the part has masks.
    // Nothing for a disabled part, one without triangles or one without an
    // albedo texture.
    void drawSelf() override;
    // The scene pixels the colour pass can touch as the part stands now;
    // empty when it draws nothing.
    PixelArea reach();
    // The node's step, then every mask binding is resolved in the puppet;
    // bindings whose source is missing or not a drawable are dropped.
    void linkAfterLoad() override;
    void beginOwnFrame() override;
    // Also the draw matrix of every mask source (the sources only).
    void setDrawMatrix(const omath::mat4* matrix) override;
    void drawAsMask(bool dodge) override;
    // The mask pass or the colour pass without any stencil set-up.
    void drawSelfDirect(bool asMask) override;
    // The drawable's rebuffer, then the UVs are uploaded.
    void rebuffer(MeshData data) override;

    std::size_t maskCount() const noexcept { return countMasks(masks, MaskingMode::Mask); }
    std::size_t dodgeCount() const noexcept { return countMasks(masks, MaskingMode::DodgeMask); }
    const std::shared_ptr<Texture>& albedoTexture() const noexcept { return textures[albedoSlot]; }
    bool isMaskedBy(const Drawable& drawable) const noexcept { return maskIndexOf(&drawable) != -1; }
    // The first binding whose source has the drawable's uuid; -1 for none or null.
    int maskIndexOf(const Drawable* drawable) const noexcept;
    int maskIndexOfUuid(std::uint32_t uuid) const noexcept { return ombrel::maskIndexOfUuid(masks, uuid); }

    // The values this frame draws with: base and offset combined, clamped to
    // [0, 1] except the emission strength.
    omath::vec3 effectiveTint() const noexcept { return ombrel::offsetTint(tint, offsetTint); }
    omath::vec3 effectiveScreenTint() const noexcept {
        return ombrel::offsetScreenTint(screenTint, offsetScreenTint);
    }
    float effectiveOpacity() const noexcept { return clamp01(opacity * offsetOpacity); }
    float effectiveEmissionStrength() const noexcept { return emissionStrength * offsetEmissionStrength; }
    float effectiveMaskThreshold() const noexcept {
        return clamp01(maskAlphaThreshold + offsetMaskThreshold);
    }

    GLuint uvbo() const noexcept { return uvbo_.name(); }

    // Slot 0 albedo, 1 emissive, 2 bump map; each may be empty.
    std::array<std::shared_ptr<Texture>, 3> textures;
    // The texture ids read from the file, in file order, without the "none" value.
    std::vector<std::uint32_t> textureIds;
    // Applied in order; later bindings overwrite the stencil of earlier ones.
    std::vector<MaskBinding> masks;
    BlendMode blendMode = BlendMode::Normal;
    // Albedo alpha at or below which the part does not count as mask coverage.
    float maskAlphaThreshold = 0.5f;
    float opacity = 1;
    float emissionStrength = 1;
    omath::vec3 tint{1, 1, 1};
    omath::vec3 screenTint{0, 0, 0};

    // Per-frame offsets, reset to their neutral values by beginFrameUpdate.
    float offsetMaskThreshold = 0;
    float offsetOpacity = 1;
    float offsetEmissionStrength = 1;
    omath::vec3 offsetTint{1, 1, 1};
    omath::vec3 offsetScreenTint{0, 0, 0};

  private:
    enum class Stage { albedo, emissiveAndBump, all };

    void drawMaskPass();
    void drawColorPass();
    void setupShaderStage(const omath::mat4& mvp, Stage stage);
    // An albedo texture and whole triangles.
    bool hasColorToDraw() const noexcept;
    // Binds the vertex array and the textures; false when there is nothing to draw.
    bool prepareDraw();
    void drawMesh();
    omath::mat4 modelViewProjection();
    void uploadUvs();

    GlBuffer uvbo_;
};

}  // namespace ombrel
