/*
 * Renders the parts below a node into an off-screen target, then lays that picture over the scene
 * as a single quad, either as colour or as stencil coverage. Both ways work out a pixel area with
 * resultReach, fill the target through drawPartsIntoTarget and read it only when that returned
 * true. They rely on the part list that collectSubParts fills and that drawing re-sorts in place.
 * The per-frame offsets start neutral in beginOwnFrame, are changed by setBindableValue and reach
 * the shaders through the effective values; the base fields are never altered by them.
 */
#include "ombrel/core/nodes/composite.hpp"

#include <cmath>

#include "ombrel/core/nodes/part.hpp"
#include "ombrel/core/renderer.hpp"
#include "platform/gl.hpp"

namespace ombrel {

namespace {

// Depth first, a part before the parts below it. The walk goes on beneath parts and nested
// composites alike, and the pointers gathered don't own their nodes.
void collectParts(const Node& node, std::vector<Part*>& out) {
    for (const auto& child : node.children()) {
        if (auto* part = dynamic_cast<Part*>(child.get())) out.push_back(part);
        collectParts(*child, out);
    }
}

const GLenum allChannels[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};

}  // namespace

void Composite::serializeSelf(json::Writer& writer, bool recursive) const {
    Node::serializeSelf(writer, recursive);
    writer.key("blend_mode").string(blendModeName(blendMode));
    writer.key("tint").vec(tint);
    writer.key("screenTint").vec(screenTint);
    writer.key("mask_threshold").number(maskAlphaThreshold, json::FloatStyle::signedInfinity);
    writer.key("opacity").number(opacity, json::FloatStyle::signedInfinity);
    writer.key("propagate_meshgroup").boolean(propagateMeshGroup);
    if (!masks.empty()) {
        writer.key("masks");
        writeMaskBindings(masks, writer);
    }
}

json::Status Composite::deserialize(json::Value value) {
    // A value of the wrong kind leaves its field as it was.
    static_cast<void>(json::readOptional(value, "opacity", opacity));
    static_cast<void>(json::readOptional(value, "mask_threshold", maskAlphaThreshold));
    json::readVec(value, "tint", tint);
    json::readVec(value, "screenTint", screenTint);
    // An unknown mode name raises here, after opacity, threshold and tints have already been
    // assigned and before the node's own keys are read.
    if (const json::Value mode = value.member("blend_mode"); mode.exists()) blendMode = readBlendMode(mode);
    if (const json::Value list = value.member("masks"); list.exists()) {
        static_cast<void>(readMaskBindings(list, masks, name));
    }
    // A missing key and a bad value differ: the first clears the flag even though a new composite
    // starts with it set, the second keeps the current flag.
    if (const json::Value flag = value.member("propagate_meshgroup"); flag.exists()) {
        static_cast<void>(json::readValue(flag, propagateMeshGroup, "propagate_meshgroup"));
    } else {
        propagateMeshGroup = false;
    }
    return Node::deserialize(value);
}

void Composite::runPreFilter() {
    if (propagateMeshGroup) Node::runPreFilter();
}

void Composite::runPostFilter() {
    if (propagateMeshGroup) Node::runPostFilter();
}

bool Composite::hasBindableValue(std::string_view name_) const {
    return Node::hasBindableValue(name_) || colorValue(name_) != ColorValue::none;
}

float Composite::defaultBindableValue(std::string_view name_) const {
    // NaN from the node is taken to mean the name isn't one of its own; a name unknown here too
    // ends as NaN.
    if (const float value = Node::defaultBindableValue(name_); !std::isnan(value)) return value;
    return colorValueDefault(colorValue(name_));
}

bool Composite::setBindableValue(std::string_view name_, float value) {
    if (Node::setBindableValue(name_, value)) return true;
    // Repeated calls in a frame accumulate: 0.5 applied twice to opacity leaves an offset of 0.25,
    // so a base of 0.8 draws at 0.2.
    return applyColorValue(colorValue(name_), value, {offsetOpacity, offsetTint, offsetScreenTint});
}

float Composite::getBindableValue(std::string_view name_) const {
    const ColorValue value = colorValue(name_);
    if (value == ColorValue::none) return Node::getBindableValue(name_);
    return colorValueOffset(value, offsetOpacity, offsetTint, offsetScreenTint);
}

void Composite::beginOwnFrame() {
    offsetOpacity = 1;
    offsetTint = omath::vec3(1, 1, 1);
    offsetScreenTint = omath::vec3(0, 0, 0);
    Node::beginOwnFrame();
}

void Composite::linkAfterLoad() {
    Node::linkAfterLoad();
    // Dropping unresolved bindings moves later ones down, so mask indices taken before this call
    // may no longer fit.
    resolveMaskSources(masks, *this);
}

void Composite::collectSubParts() {
    // Clearing first lets the list be rebuilt after a tree change without duplicates.
    subParts_.clear();
    collectParts(*this, subParts_);
}

int Composite::maskIndexOf(const Drawable* drawable) const noexcept {
    if (drawable == nullptr) return -1;
    return ombrel::maskIndexOfUuid(masks, drawable->uuid());
}

void Composite::draw() {
    if (enabled) drawSelf();
}

void Composite::drawSelf() {
    if (!enabled) return;
    // NaN survives the clamping and could turn the transparent black around the parts into
    // something visible, so such values force the whole scene as reach.
    const bool finite = std::isfinite(effectiveOpacity()) && omath::vecIsFinite(effectiveTint()) &&
                        omath::vecIsFinite(effectiveScreenTint());
    const PixelArea reach = resultReach(finite && transparentKeepsDestination(blendMode));
    // The target is filled before drawMasked begins, because masked parts use the stencil test
    // themselves and switch it off afterwards.
    const bool drawn = drawPartsIntoTarget(reach);
    const auto blit = [this, drawn] {
        if (drawn) blitResult();
    };
    if (masks.empty()) {
        const DrawLimit limit(reach);
        blit();
    } else {
        // Without parts the sources still write the stencil, as everywhere.
        drawMasked(*this, masks, drawn ? reach : wholeScene(), blit);
    }
}

PixelArea Composite::resultReach(bool outsideKeepsScene) {
    if (!outsideKeepsScene) return wholeScene();
    PixelArea reach;
    for (Part* part : subParts_) {
        if (part->visibleInTree()) reach |= part->reach();
    }
    // The extra pixel takes in edge filtering. If the parts reach columns 10 to 20, the result is
    // read over 9 to 21, and drawPartsIntoTarget widens once more to clear 8 to 22.
    return reach.widened(1);
}

bool Composite::drawPartsIntoTarget(const PixelArea& reach) {
    // Each texel a read of `reach` filters in is cleared.
    const DrawLimit limit(reach.widened(1));
    // Sorting happens in place, so parts with equal keys keep the order the previous sort left,
    // not necessarily tree order.
    sortGreatestZFirst(subParts_);
    bool started = false;
    for (Part* part : subParts_) {
        // A part below a disabled node is hidden here as everywhere else.
        if (!part->visibleInTree()) continue;
        // The pass opens at the first visible part. With none, the target is neither cleared nor
        // drawn, and the false result keeps callers from reading stale contents.
        if (!started) startCompositePass();
        started = true;
        part->drawSelf();
    }
    if (started) finishCompositePass();
    return started;
}

// The caller must already have its program in use with the uniforms set; this supplies only
// textures and geometry.
void Composite::drawQuad() {
    const platform::GlApi& gl = platform::gl();
    gl.glDrawBuffers(3, allChannels);
    gl.glBindVertexArray(compositeVao());
    const RenderTargetNames target = compositeTarget();
    bindChannelTextures(target.albedo, target.emissive, target.bump);
    gl.glBindBuffer(GL_ARRAY_BUFFER, compositeVbo());
    // The six positions, then the six texture coordinates.
    drawQuadVertices(0, 48);
}

void Composite::blitResult() {
    const PuppetProgram& program = puppetPrograms().composite;
    program.shader.use();
    program.shader.setUniform(program.opacity, effectiveOpacity());
    program.shader.setUniform(program.multColor, effectiveTint());
    program.shader.setUniform(program.screenColor, effectiveScreenTint());
    // The result is one premultiplied layer: the advanced equations never apply to it.
    setBlendMode(blendMode, true);
    drawQuad();
    const platform::GlApi& gl = platform::gl();
    // Puts back plain premultiplied blending so that the composite's mode doesn't leak into later
    // draws.
    gl.glBlendEquation(GL_FUNC_ADD);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void Composite::drawAsMask(bool dodge) {
    const platform::GlApi& gl = platform::gl();
    // The parts' own masking switches the stencil test off when it is done;
    // the scene's test, on while masks are drawn, must survive it.
    const bool stencilTest = gl.glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    gl.glDisable(GL_STENCIL_TEST);
    // Transparent texels fall at or below any threshold in [0, 1].
    const bool outsideUncovered =
        std::isfinite(effectiveOpacity()) && !std::isnan(clamp01(maskAlphaThreshold));
    const PixelArea reach = resultReach(outsideUncovered);
    const bool drawn = drawPartsIntoTarget(reach);
    // Restored ahead of the early return, so the caller's stencil test survives even when no part
    // was visible.
    if (stencilTest) gl.glEnable(GL_STENCIL_TEST);
    if (!drawn) return;
    const DrawLimit limit(reach);
    drawMaskCoverage(dodge, [this, &gl] {
        const PuppetProgram& program = puppetPrograms().compositeMask;
        program.shader.use();
        program.shader.setUniform(program.opacity, effectiveOpacity());
        // Clamped, a threshold of 1.5 acts as 1, which no alpha exceeds, and -0.2 acts as 0, so
        // that any alpha above zero covers.
        program.shader.setUniform(program.threshold, clamp01(maskAlphaThreshold));
        gl.glBlendEquation(GL_FUNC_ADD);
        gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        drawQuad();
    });
}

}  // namespace ombrel
