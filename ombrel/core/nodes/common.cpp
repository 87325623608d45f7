/*
 * Holds what drawing nodes share: blend state, stencil masks, colour offsets, scene matrices and a
 * sort key. A blend mode reaches OpenGL as an advanced equation when the flags set by
 * detectAdvancedBlending allow it, and otherwise through a table of fixed-function factors. Those
 * flags are kept per thread, so detection has to run on the drawing thread before the first draw.
 * Mask bindings are read from JSON with just a source uuid; resolveMaskSources then finds the
 * drawables, and drawMasked uses them to prepare the stencil that limits the content.
 */
#include "ombrel/core/nodes/common.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/core/renderer.hpp"
#include "platform/gl.hpp"

namespace ombrel {

namespace {

constexpr json::EnumName<BlendMode> blendModeNames[] = {
    {"Normal", BlendMode::Normal},
    {"Multiply", BlendMode::Multiply},
    {"Screen", BlendMode::Screen},
    {"Overlay", BlendMode::Overlay},
    {"Darken", BlendMode::Darken},
    {"Lighten", BlendMode::Lighten},
    {"ColorDodge", BlendMode::ColorDodge},
    {"LinearDodge", BlendMode::LinearDodge},
    {"AddGlow", BlendMode::AddGlow},
    {"ColorBurn", BlendMode::ColorBurn},
    {"HardLight", BlendMode::HardLight},
    {"SoftLight", BlendMode::SoftLight},
    {"Difference", BlendMode::Difference},
    {"Exclusion", BlendMode::Exclusion},
    {"Subtract", BlendMode::Subtract},
    {"Inverse", BlendMode::Inverse},
    {"DestinationIn", BlendMode::DestinationIn},
    {"ClipToLower", BlendMode::ClipToLower},
    {"SliceFromLower", BlendMode::SliceFromLower},
};
static_assert(std::size(blendModeNames) == blendModeCount);

constexpr json::EnumName<MaskingMode> maskingModeNames[] = {
    {"Mask", MaskingMode::Mask},
    {"DodgeMask", MaskingMode::DodgeMask},
};

// Equations and factors of the fixed-function form of each mode, by mode value.
struct LegacyBlend {
    GLenum rgbEquation;
    GLenum alphaEquation;
    GLenum sourceRgb;
    GLenum destinationRgb;
    GLenum sourceAlpha;
    GLenum destinationAlpha;
};

constexpr LegacyBlend same(GLenum equation, GLenum source, GLenum destination) {
    return {equation, equation, source, destination, source, destination};
}

// Source plus destination times one minus source alpha, the usual "over" for colours already
// multiplied by their alpha. Modes such as Overlay and SoftLight have the same entry below, so
// without the advanced equations they look like Normal.
constexpr LegacyBlend normalBlend = same(GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

// Indexed by mode value, so the rows must stay in the order of the enumeration. The size is fixed
// by blendModeCount, but a missing last row would still compile and be filled with zeros.
constexpr std::array<LegacyBlend, blendModeCount> legacyBlends = {{
    normalBlend,                                              // Normal
    same(GL_FUNC_ADD, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA),  // Multiply
    same(GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_COLOR),        // Screen
    normalBlend,                                              // Overlay
    normalBlend,                                              // Darken
    same(GL_MAX, GL_ONE, GL_ONE),                             // Lighten
    same(GL_FUNC_ADD, GL_DST_COLOR, GL_ONE),                  // ColorDodge
    {GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ONE,
     GL_ONE_MINUS_SRC_ALPHA},                                                    // LinearDodge
    {GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},  // AddGlow
    normalBlend,                                                                 // ColorBurn
    normalBlend,                                                                 // HardLight
    normalBlend,                                                                 // SoftLight
    normalBlend,                                                                 // Difference
    {GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE},  // Exclusion
    {GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD, GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_ONE_MINUS_DST_COLOR,
     GL_ONE},                                                           // Subtract
    same(GL_FUNC_ADD, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA),  // Inverse
    same(GL_FUNC_ADD, GL_ZERO, GL_SRC_ALPHA),                           // DestinationIn
    same(GL_FUNC_ADD, GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA),            // ClipToLower
    same(GL_FUNC_ADD, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA),                 // SliceFromLower
}};

// GL_FUNC_ADD stands for having no advanced equation, and isAdvancedBlendMode tests for it. Modes
// such as Normal, AddGlow and ClipToLower therefore always go through the table.
GLenum advancedEquation(BlendMode mode) {
    switch (mode) {
        case BlendMode::Multiply: return GL_MULTIPLY_KHR;
        case BlendMode::Screen: return GL_SCREEN_KHR;
        case BlendMode::Overlay: return GL_OVERLAY_KHR;
        case BlendMode::Darken: return GL_DARKEN_KHR;
        case BlendMode::Lighten: return GL_LIGHTEN_KHR;
        case BlendMode::ColorDodge: return GL_COLORDODGE_KHR;
        case BlendMode::ColorBurn: return GL_COLORBURN_KHR;
        case BlendMode::HardLight: return GL_HARDLIGHT_KHR;
        case BlendMode::SoftLight: return GL_SOFTLIGHT_KHR;
        case BlendMode::Difference: return GL_DIFFERENCE_KHR;
        case BlendMode::Exclusion: return GL_EXCLUSION_KHR;
        default: return GL_FUNC_ADD;
    }
}

struct AdvancedBlending {
    bool supported = false;
    bool coherent = false;
};

// One set of flags per thread. Until detectAdvancedBlending has run on a thread, both are false
// there and every mode uses its fixed-function form.
AdvancedBlending& advancedBlending() {
    thread_local AdvancedBlending flags;
    return flags;
}

std::size_t modeIndex(BlendMode mode) {
    const auto index = static_cast<std::size_t>(mode);
    if (index >= blendModeCount) {
        throw Error(platform::format("%s is not a blend mode", static_cast<int>(mode)));
    }
    return index;
}

}  // namespace

std::string_view blendModeName(BlendMode mode) {
    return json::enumName<BlendMode>(mode, blendModeNames, "BlendMode");
}

BlendMode readBlendMode(json::Value value) {
    return json::readEnum<BlendMode>(value, blendModeNames, "BlendMode");
}

bool isAdvancedBlendMode(BlendMode mode) noexcept { return advancedEquation(mode) != GL_FUNC_ADD; }

// Needs a current context on the calling thread. The count starts at 0, so a failed query leaves
// the loop nothing to do and blending stays with the fixed-function forms.
void detectAdvancedBlending() {
    const platform::GlApi& gl = platform::gl();
    bool listed = false;
    bool coherentListed = false;
    GLint count = 0;
    gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* name =
            reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name == nullptr) continue;
        // The names are compared whole because the first is a prefix of the second: a prefix match
        // would take the coherent extension for the base one.
        if (std::strcmp(name, "GL_KHR_blend_equation_advanced") == 0) listed = true;
        if (std::strcmp(name, "GL_KHR_blend_equation_advanced_coherent") == 0) coherentListed = true;
    }
    AdvancedBlending& flags = advancedBlending();
    flags.supported = listed && gl.glBlendBarrierKHR != nullptr;
    // Coherence is a property of the advanced equations: without them it means nothing.
    flags.coherent = flags.supported && coherentListed;
    if (flags.coherent) gl.glEnable(GL_BLEND_ADVANCED_COHERENT_KHR);
}

bool advancedBlendSupported() noexcept { return advancedBlending().supported; }

bool advancedBlendCoherent() noexcept { return advancedBlending().coherent; }

// The fixed-function path sets both equations and all four factors. The advanced path sets the
// equation alone, since blend factors have no effect under an advanced equation; the next
// fixed-function mode replaces everything again.
void setBlendMode(BlendMode mode, bool legacyOnly) {
    if (legacyOnly || !blendModeNeedsAdvanced(mode)) {
        setLegacyBlendMode(mode);
        return;
    }
    platform::gl().glBlendEquation(advancedEquation(mode));
}

void setLegacyBlendMode(BlendMode mode) {
    const LegacyBlend& blend = legacyBlends[modeIndex(mode)];
    const platform::GlApi& gl = platform::gl();
    gl.glBlendEquationSeparate(blend.rgbEquation, blend.alphaEquation);
    gl.glBlendFuncSeparate(blend.sourceRgb, blend.destinationRgb, blend.sourceAlpha, blend.destinationAlpha);
}

bool blendModeNeedsAdvanced(BlendMode mode) noexcept {
    return isAdvancedBlendMode(mode) && advancedBlendSupported();
}

bool blendModeUsesAdvancedEquation(BlendMode mode) noexcept {
    return advancedBlendSupported() && isAdvancedBlendMode(mode);
}

// Call it after drawing with `mode`. Without coherence, overlapping draws under an advanced
// equation give undefined results unless a barrier separates them; coherent contexts and
// fixed-function modes need none.
void blendBarrierAfter(BlendMode mode) {
    if (advancedBlendSupported() && !advancedBlendCoherent() && blendModeUsesAdvancedEquation(mode)) {
        platform::gl().glBlendBarrierKHR();
    }
}

namespace {

// With a source of zero the result is the destination times its factor
// (MAX leaves it, as targets hold no negative values).
bool keepsUnderZero(GLenum equation, GLenum destinationFactor) {
    if (equation == GL_MAX) return true;
    if (equation != GL_FUNC_ADD && equation != GL_FUNC_REVERSE_SUBTRACT) return false;
    // With source colour and alpha at 0, both one-minus factors are 1, the same as GL_ONE.
    // GL_SRC_ALPHA would be 0 and clear the destination.
    return destinationFactor == GL_ONE || destinationFactor == GL_ONE_MINUS_SRC_ALPHA ||
           destinationFactor == GL_ONE_MINUS_SRC_COLOR;
}

}  // namespace

// True when drawing transparent black leaves the target as it is, for colour and alpha both.
// Normal gives true; DestinationIn, with GL_SRC_ALPHA as its destination factor, gives false, so
// its transparent pixels do change the target. The answer comes from the fixed-function table even
// when an advanced equation is in use.
bool transparentKeepsDestination(BlendMode mode) {
    const LegacyBlend& blend = legacyBlends[modeIndex(mode)];
    return keepsUnderZero(blend.rgbEquation, blend.destinationRgb) &&
           keepsUnderZero(blend.alphaEquation, blend.destinationAlpha);
}

std::string_view maskingModeName(MaskingMode mode) {
    return json::enumName<MaskingMode>(mode, maskingModeNames, "MaskingMode");
}

MaskingMode readMaskingMode(json::Value value) {
    return json::readEnum<MaskingMode>(value, maskingModeNames, "MaskingMode");
}

json::Status readMaskBinding(json::Value value, MaskBinding& out) {
    if (!value.isObject()) {
        return json::problem(
            platform::format("Cannot read a MaskBinding from a %s", json::kindName(value.kind())));
    }
    // Filled here and copied to `out` at the end, so a problem leaves `out` untouched. Keys other
    // than "source" and "mode" are passed over.
    MaskBinding read;
    bool haveSource = false;
    bool haveMode = false;
    for (const json::Member member : value.members()) {
        if (member.key == "source") {
            if (haveSource) return json::problem("Duplicate member maskSrcUUID in MaskBinding");
            haveSource = true;
            if (auto status = json::readValue(member.value, read.maskSrcUUID, "source")) return status;
        } else if (member.key == "mode") {
            if (haveMode) return json::problem("Duplicate member mode in MaskBinding");
            haveMode = true;
            read.mode = readMaskingMode(member.value);
        }
    }
    if (!haveSource) return json::problem("Missing required member maskSrcUUID in MaskBinding");
    if (!haveMode) return json::problem("Missing required member mode in MaskBinding");
    out = read;
    return std::nullopt;
}

void writeMaskBinding(const MaskBinding& binding, json::Writer& writer) {
    writer.beginObject();
    writer.key("source").uint(binding.maskSrcUUID);
    writer.key("mode").string(maskingModeName(binding.mode));
    writer.endObject();
}

// Replaces `masks` as a whole or, for a value of the wrong kind, leaves it alone. null and an
// empty array both give no masks.
json::Status readMaskBindings(json::Value value, std::vector<MaskBinding>& masks, std::string_view owner) {
    if (value.isNull()) {
        masks.clear();
        return std::nullopt;
    }
    if (!value.isArray()) {
        return json::problem(platform::format("\"masks\" of \"%s\" must be an array or null, not a %s", owner,
                                              json::kindName(value.kind())));
    }
    std::vector<MaskBinding> read;
    for (const json::Value element : value.elements()) {
        MaskBinding binding;
        // An empty status means success, so the negation keeps the good elements. A binding with a
        // problem is dropped without a report: of three elements where the second lacks "mode",
        // two are kept.
        if (!readMaskBinding(element, binding)) read.push_back(binding);
    }
    masks = std::move(read);
    return std::nullopt;
}

void writeMaskBindings(std::span<const MaskBinding> masks, json::Writer& writer) {
    writer.beginArray();
    for (const MaskBinding& binding : masks) writeMaskBinding(binding, writer);
    writer.endArray();
}

// Run it once the possible sources are in the tree, since a binding whose uuid is not found, or
// belongs to a node that is no Drawable, is removed from `masks`. Without a puppet, the search
// starts at the owner's top ancestor.
void resolveMaskSources(std::vector<MaskBinding>& masks, Node& owner) {
    const Puppet* puppet = owner.puppet();
    std::vector<MaskBinding> kept;
    kept.reserve(masks.size());
    for (MaskBinding binding : masks) {
        Node* found = puppet != nullptr ? puppet->findNode(binding.maskSrcUUID)
                                        : Puppet::findNodeByUuid(owner.topAncestor(), binding.maskSrcUUID);
        auto* source = dynamic_cast<Drawable*>(found);
        if (source == nullptr) continue;
        binding.maskSrc = source;
        kept.push_back(binding);
    }
    masks = std::move(kept);
}

std::size_t countMasks(std::span<const MaskBinding> masks, MaskingMode mode) noexcept {
    std::size_t count = 0;
    for (const MaskBinding& binding : masks) {
        if (binding.mode == mode) ++count;
    }
    return count;
}

// Compares the uuid of the resolved source, not the stored maskSrcUUID, so an unresolved binding
// cannot match. With duplicates the first one wins; -1 means none.
int maskIndexOfUuid(std::span<const MaskBinding> masks, std::uint32_t uuid) noexcept {
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const Drawable* source = masks[i].maskSrc.get();
        if (source != nullptr && source->uuid() == uuid) return static_cast<int>(i);
    }
    return -1;
}

namespace {

const Node& topOf(const Node& node) {
    const Node* top = &node;
    while (top->parent() != nullptr) top = top->parent();
    return *top;
}

}  // namespace

void drawMasked(const Node& owner, std::span<const MaskBinding> masks, const PixelArea& reach,
                const std::function<void()>& content) {
    const DrawLimit limit(reach);
    const platform::GlApi& gl = platform::gl();
    gl.glEnable(GL_STENCIL_TEST);
    // The start value decides what unmarked pixels do, as content is drawn where the stencil
    // equals 1. With at least one Mask they start at 0 and stay hidden until a 1 is written; with
    // DodgeMask bindings alone they start at 1 and stay visible until a 0 is written.
    gl.glClearStencil(countMasks(masks, MaskingMode::Mask) > 0 ? 0 : 1);
    gl.glClear(GL_STENCIL_BUFFER_BIT);
    const Node& tree = topOf(owner);
    for (const MaskBinding& binding : masks) {
        Drawable* source = binding.maskSrc.get();
        // A source that is gone or sits in another tree is skipped, yet it was counted for the
        // start value: if it was the lone Mask binding, the stencil stays 0 and the content is
        // hidden.
        if (source != nullptr && &topOf(*source) == &tree) {
            source->drawAsMask(binding.mode == MaskingMode::DodgeMask);
        }
    }
    gl.glStencilFunc(GL_EQUAL, 1, 0xFF);
    gl.glStencilMask(0x00);
    content();
    // glClear obeys the stencil write mask, so if 0x00 stayed in place the clear of the next
    // masked draw would do nothing.
    gl.glStencilMask(0xFF);
    gl.glStencilFunc(GL_ALWAYS, 1, 0xFF);
    gl.glDisable(GL_STENCIL_TEST);
}

// Writes 1, or 0 for a dodge, into the stencil wherever `draw` produces a fragment, with colour
// writes off meanwhile. Needs the stencil test enabled, as drawMasked does. The last write wins: a
// mask followed by a dodge over the same pixel leaves 0, the reverse order leaves 1.
void drawMaskCoverage(bool dodge, const std::function<void()>& draw) {
    const platform::GlApi& gl = platform::gl();
    gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    gl.glStencilFunc(GL_ALWAYS, dodge ? 0 : 1, 0xFF);
    gl.glStencilMask(0xFF);
    draw();
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

float clamp01(float value) noexcept {
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

ColorValue colorValue(std::string_view name) noexcept {
    static constexpr std::pair<std::string_view, ColorValue> names[] = {
        {"tint.r", ColorValue::tintR},
        {"tint.g", ColorValue::tintG},
        {"tint.b", ColorValue::tintB},
        {"opacity", ColorValue::opacity},
        {"screenTint.r", ColorValue::screenTintR},
        {"screenTint.g", ColorValue::screenTintG},
        {"screenTint.b", ColorValue::screenTintB},
    };
    for (const auto& [text, value] : names) {
        if (text == name) return value;
    }
    return ColorValue::none;
}

// The neutral values for applyColorValue: 1 for what is multiplied, 0 for what is added. NaN marks
// a name that is no colour value.
float colorValueDefault(ColorValue value) noexcept {
    switch (value) {
        case ColorValue::none: return std::numeric_limits<float>::quiet_NaN();
        case ColorValue::screenTintR:
        case ColorValue::screenTintG:
        case ColorValue::screenTintB: return 0.0f;
        default: return 1.0f;
    }
}

// Repeated calls combine: tint.r at 1 with 0.5 applied twice becomes 0.25, while screenTint.r at 0
// becomes 1. Nothing is clamped here; offsetTint and offsetScreenTint do that when the offset
// meets the base.
bool applyColorValue(ColorValue value, float v, const ColorOffsets& offsets) noexcept {
    switch (value) {
        case ColorValue::none: return false;
        case ColorValue::tintR: offsets.tint.x() *= v; break;
        case ColorValue::tintG: offsets.tint.y() *= v; break;
        case ColorValue::tintB: offsets.tint.z() *= v; break;
        case ColorValue::opacity: offsets.opacity *= v; break;
        case ColorValue::screenTintR: offsets.screenTint.x() += v; break;
        case ColorValue::screenTintG: offsets.screenTint.y() += v; break;
        case ColorValue::screenTintB: offsets.screenTint.z() += v; break;
    }
    return true;
}

float colorValueOffset(ColorValue value, float opacity, const omath::vec3& tint,
                       const omath::vec3& screenTint) noexcept {
    switch (value) {
        case ColorValue::none: break;
        case ColorValue::tintR: return tint.x();
        case ColorValue::tintG: return tint.y();
        case ColorValue::tintB: return tint.z();
        case ColorValue::opacity: return opacity;
        case ColorValue::screenTintR: return screenTint.x();
        case ColorValue::screenTintG: return screenTint.y();
        case ColorValue::screenTintB: return screenTint.z();
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// A NaN component means no offset, and the base then passes through unclamped. Otherwise a base of
// 0.8 with an offset of 0.5 gives 0.4; the screen tint below adds instead, so 1.3 is clamped to 1.
omath::vec3 offsetTint(const omath::vec3& base, const omath::vec3& offset) noexcept {
    omath::vec3 out;
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = std::isnan(offset[i]) ? base[i] : clamp01(base[i] * offset[i]);
    }
    return out;
}

omath::vec3 offsetScreenTint(const omath::vec3& base, const omath::vec3& offset) noexcept {
    omath::vec3 out;
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = std::isnan(offset[i]) ? base[i] : clamp01(base[i] + offset[i]);
    }
    return out;
}

// The full product from left to right is camera, puppet, draw matrix, model. Matrix products do
// not commute, so the order has to stay. A node without a draw matrix uses `model` as it is, and
// one without a puppet gets the camera alone in front.
omath::mat4 sceneDrawMatrix(Node& node, const omath::mat4& model) {
    const omath::mat4 placed = node.drawMatrix() != nullptr ? *node.drawMatrix() * model : model;
    return sceneViewMatrix(node) * placed;
}

omath::mat4 sceneViewMatrix(const Node& node) {
    const Puppet* puppet = node.puppet();
    const omath::mat4 puppetMatrix = puppet != nullptr ? puppet->transform.matrix : omath::mat4Identity();
    return sceneCamera().matrix() * puppetMatrix;
}

// Maps a float to an integer that sorts the same way. Non-negative floats already order by their
// bits, but negative ones order backwards, so their lower 31 bits are flipped: -2 gives
// -1073741825, -1 gives -1065353217, 0 gives 0 and 1 gives 1065353216. Negative zero gives -1,
// just below 0, and a NaN lands beyond the infinity of its sign, so sorting by this key stays
// consistent even with NaN.
std::int32_t zSortOrder(float zSort) noexcept {
    auto bits = std::bit_cast<std::int32_t>(zSort);
    if (bits < 0) bits ^= 0x7FFFFFFF;
    return bits;
}

}  // namespace ombrel
