// What parts and composites share: blend modes (their names in puppet files
// and the OpenGL blend state of each, through the advanced blend equations of
// KHR_blend_equation_advanced when the context has them, else a fixed table),
// mask bindings with their JSON form, the stencil masking around a masked
// draw, the clamping of per-frame colour offsets and the matrix of a draw.
// Needs a current GL context for the drawing parts. Depends on the JSON
// layer, the node and drawable classes, the puppet and the renderer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/nodes/node.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel {

class Drawable;
struct PixelArea;

enum class BlendMode : std::int32_t {
    Normal = 0,
    Multiply = 1,
    Screen = 2,
    Overlay = 3,
    Darken = 4,
    Lighten = 5,
    ColorDodge = 6,
    LinearDodge = 7,
    AddGlow = 8,
    ColorBurn = 9,
    HardLight = 10,
    SoftLight = 11,
    Difference = 12,
    Exclusion = 13,
    Subtract = 14,
    Inverse = 15,
    DestinationIn = 16,
    ClipToLower = 17,
    SliceFromLower = 18,
};

inline constexpr std::size_t blendModeCount = 19;

// The name puppet files use, e.g. "ColorDodge".
std::string_view blendModeName(BlendMode mode);
// A JSON string naming a member exactly (case-sensitive, whole text); raises
// "Unable to deserialize string 'TEXT' to BlendModeAllowed keys:allowedKeys"
// for anything else.
BlendMode readBlendMode(json::Value value);
// Multiply to ColorDodge and ColorBurn to Exclusion: the modes that have an
// advanced blend equation.
bool isAdvancedBlendMode(BlendMode mode) noexcept;

// Looks at the current context: advanced blending counts as supported when
// the context lists GL_KHR_blend_equation_advanced and "glBlendBarrierKHR"
// resolved; coherent when it also lists GL_KHR_blend_equation_advanced_coherent,
// which is then switched on. Run by the renderer's initialisation.
void detectAdvancedBlending();
bool advancedBlendSupported() noexcept;
bool advancedBlendCoherent() noexcept;

// The blend state of the next draws: the mode's advanced equation when the
// context supports it, `legacyOnly` is false and the mode is advanced (the
// factors are left alone then); otherwise setLegacyBlendMode.
void setBlendMode(BlendMode mode, bool legacyOnly);
// A fixed equation and factors for every mode; the modes without a
// fixed-function form draw as Normal.
void setLegacyBlendMode(BlendMode mode);
// True when the mode is advanced and the context supports advanced blending.
bool blendModeNeedsAdvanced(BlendMode mode) noexcept;
bool blendModeUsesAdvancedEquation(BlendMode mode) noexcept;
// After a draw with the mode's advanced equation, a blend barrier unless the
// context blends coherently.
void blendBarrierAfter(BlendMode mode);
// True when transparent black drawn with the mode's fixed-function blend
// leaves every destination value as it was (all modes but DestinationIn).
bool transparentKeepsDestination(BlendMode mode);

enum class MaskingMode : std::int32_t {
    // Stencil set to 1 where the source covers.
    Mask = 0,
    // Stencil set to 0 where the source covers.
    DodgeMask = 1,
};

std::string_view maskingModeName(MaskingMode mode);
// "Mask" or "DodgeMask"; raises "Unable to deserialize string 'TEXT' to
// MaskingModeAllowed keys:allowedKeys" for anything else.
MaskingMode readMaskingMode(json::Value value);

struct MaskBinding {
    // JSON "source".
    std::uint32_t maskSrcUUID = 0;
    // JSON "mode".
    MaskingMode mode = MaskingMode::Mask;
    // Resolved by the owner's linkAfterLoad; not written to files. Empty
    // again once the source is destroyed.
    NodeRef<Drawable> maskSrc;
};

// {"source": unsigned, "mode": name}, keys in any order, others ignored. A
// value that is not an object, a repeated key or a missing key is refused
// (returned, `out` unchanged); a mode name other than the two raises.
json::Status readMaskBinding(json::Value value, MaskBinding& out);
void writeMaskBinding(const MaskBinding& binding, json::Writer& writer);
// Replaces `masks` with the bindings of an array, null giving none; refused
// elements are left out. Any other kind of value is returned as a problem
// and leaves `masks` alone.
json::Status readMaskBindings(json::Value value, std::vector<MaskBinding>& masks, std::string_view owner);
void writeMaskBindings(std::span<const MaskBinding> masks, json::Writer& writer);

// Resolves every binding's source by uuid in the owner's puppet (from its
// root; without a puppet, from the top of the owner's tree). Bindings whose
// source is missing or not a drawable are dropped; the others keep their order.
void resolveMaskSources(std::vector<MaskBinding>& masks, Node& owner);
std::size_t countMasks(std::span<const MaskBinding> masks, MaskingMode mode) noexcept;
// The index of the first binding whose resolved source has `uuid`, or -1.
int maskIndexOfUuid(std::span<const MaskBinding> masks, std::uint32_t uuid) noexcept;

// Draws `content` of `owner` where the bindings allow it: the stencil of
// the bound target starts at 0 when any binding has mode Mask, else at 1;
// each source then writes its coverage (1 for Mask, 0 for DodgeMask) in list
// order, and the content draws where the stencil holds 1. A source that was
// removed (destroyed, or no longer in the owner's tree) writes nothing and
// leaves the stencil as the other bindings made it. The stencil test is off
// after. Everything is limited to `reach`, the pixels the content can touch:
// the stencil elsewhere is never read.
void drawMasked(const Node& owner, std::span<const MaskBinding> masks, const PixelArea& reach,
                const std::function<void()>& content);

// Runs `draw` as a mask source's coverage: no colour is written and the
// stencil becomes 1 (0 when dodging) wherever it draws; colour writes are on
// again afterwards.
void drawMaskCoverage(bool dodge, const std::function<void()>& draw);

// Colour offsets of one frame: a NaN offset leaves the base component
// unchanged (and unclamped); otherwise base × offset (tint) or base + offset
// (screen tint), clamped to [0, 1].
omath::vec3 offsetTint(const omath::vec3& base, const omath::vec3& offset) noexcept;
omath::vec3 offsetScreenTint(const omath::vec3& base, const omath::vec3& offset) noexcept;
// Below 0 gives 0, above 1 gives 1, NaN stays NaN.
float clamp01(float value) noexcept;

// The bindable colour values of parts and composites: "tint.r", "tint.g",
// "tint.b" and "opacity" multiply their per-frame offsets, "screenTint.r",
// "screenTint.g" and "screenTint.b" add to theirs.
enum class ColorValue { none, tintR, tintG, tintB, opacity, screenTintR, screenTintG, screenTintB };
ColorValue colorValue(std::string_view name) noexcept;
// The neutral offset: 1 where it multiplies, 0 where it adds, NaN for none.
float colorValueDefault(ColorValue value) noexcept;
// The offsets of one node, changed by applyColorValue.
struct ColorOffsets {
    float& opacity;
    omath::vec3& tint;
    omath::vec3& screenTint;
};
// False (and nothing changed) for none.
bool applyColorValue(ColorValue value, float v, const ColorOffsets& offsets) noexcept;
// The offset a value drives; NaN for none.
float colorValueOffset(ColorValue value, float opacity, const omath::vec3& tint,
                       const omath::vec3& screenTint) noexcept;

// The "mvp" of a draw of `node` with model matrix `model`: the scene
// camera's matrix × the puppet's transform matrix (the identity without a
// puppet) × the node's draw matrix when set × `model`.
omath::mat4 sceneDrawMatrix(Node& node, const omath::mat4& model);
// The scene camera's matrix × the puppet's transform matrix: for what is
// already in the puppet's world space (bounds).
omath::mat4 sceneViewMatrix(const Node& node);

// The draw order key of a z-sort value as a signed integer, in the total
// order of floats: NaN with the sign bit clear above +inf, with it set below
// -inf. Greater keys draw first (further back).
std::int32_t zSortOrder(float zSort) noexcept;

// Greatest draw key (zSort) first in that order; equal keys keep their order.
// Every draw sorts: the keys go with their places (which makes them unique,
// so std::sort gives the stable order) into a buffer kept per thread, and a
// frame's sorts allocate nothing.
template <class NodeType>
void sortGreatestZFirst(std::vector<NodeType*>& nodes) {
    struct Keyed {
        std::int32_t key;
        std::size_t place;
        NodeType* node;
    };
    thread_local std::vector<Keyed> keyed;
    keyed.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i)
        keyed.push_back({zSortOrder(nodes[i]->zSort()), i, nodes[i]});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key > b.key : a.place < b.place;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) nodes[i] = keyed[i].node;
}

}  // namespace ombrel
