/*
 * Turns the mesh, textures and per-frame offsets of a part into OpenGL draws, and reads and writes
 * the part as JSON. A frame starts with beginOwnFrame, which returns the offsets to neutral;
 * setBindableValue then accumulates into them, and the effective values reach the shaders as
 * uniforms. Both the colour pass and the mask pass go through prepareDraw, which binds the vertex
 * array and textures, and then drawMesh, which relies on that binding. With masks present,
 * drawSelf hands the colour pass to drawMasked as a callback. Passes that narrow the draw buffers
 * set all three again before they return.
 */
#include "ombrel/core/nodes/part.hpp"

#include <limits>
#include <span>

#include "ombrel/core/puppet.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/core/uuid.hpp"
#include "ombrel/fmt/package.hpp"

namespace ombrel {

namespace {

// The part's own bindable values besides the colour values it shares with composites.
enum class PartValue { none, alphaThreshold, emissionStrength };

// The match is exact and case-sensitive. A result of none is no error: callers take it as the cue
// to try the colour names next.
PartValue partValue(std::string_view name) {
    if (name == "alphaThreshold") return PartValue::alphaThreshold;
    if (name == "emissionStrength") return PartValue::emissionStrength;
    return PartValue::none;
}

// The result is a view, not a copy, so it holds only while the vector lives and is not resized.
template <class T>
std::span<const std::byte> bytesOf(const std::vector<T>& values) {
    return std::as_bytes(std::span(values));
}

// The buffer has to be bound before the pointer call, because glVertexAttribPointer records
// whichever buffer is bound to GL_ARRAY_BUFFER at that moment. The data is read as tightly packed
// pairs of floats.
void enableAttribute(GLuint index, GLuint buffer) {
    const platform::GlApi& gl = platform::gl();
    gl.glEnableVertexAttribArray(index);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glVertexAttribPointer(index, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
}

const GLenum allChannels[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
// Draw buffer i receives fragment output i: the emissive-and-bump stage writes
// outputs 1 and 2, so buffer 0 takes nothing.
const GLenum emissiveAndBumpChannels[] = {GL_NONE, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};

}  // namespace

Part::Part() = default;

void Part::serializeSelf(json::Writer& writer, bool recursive) const {
    Drawable::serializeSelf(writer, recursive);
    // The texture indices mean something only relative to the slots of the owning puppet, so they
    // are written only in the file-loading state.
    if (loadingFromFile()) {
        const Puppet* owner = puppet();
        writer.key("textures").beginArray();
        for (const auto& texture : textures) {
            // Stays at the "none" value when the slot is empty, when the part has no puppet, or
            // when the texture is not among the puppet's slots. The array thus keeps one entry per
            // slot and positions survive a round trip.
            std::uint32_t index = noUuid;
            if (texture && owner != nullptr) {
                const auto& slots = owner->textureSlots;
                for (std::size_t i = 0; i < slots.size(); ++i) {
                    if (slots[i] == texture) {
                        index = static_cast<std::uint32_t>(i);
                        break;
                    }
                }
            }
            writer.uint(index);
        }
        writer.endArray();
    }
    writer.key("blend_mode").string(blendModeName(blendMode));
    writer.key("tint").vec(tint);
    writer.key("screenTint").vec(screenTint);
    writer.key("emissionStrength").number(emissionStrength);
    if (!masks.empty()) {
        writer.key("masks");
        writeMaskBindings(masks, writer);
    }
    writer.key("mask_threshold").number(maskAlphaThreshold, json::FloatStyle::signedInfinity);
    writer.key("opacity").number(opacity, json::FloatStyle::signedInfinity);
}

void Part::serializePartial(json::Writer& writer, bool recursive) const {
    Drawable::serializePartial(writer, recursive);
    writer.key("textureUUIDs").beginArray();
    for (const auto& texture : textures) writer.uint(texture ? texture->uuid() : noUuid);
    writer.endArray();
}

json::Status Part::deserialize(json::Value value) {
    if (auto status = Drawable::deserialize(value)) return status;
    // The check comes after the drawable has been read, so a problem found there is returned
    // before this can throw.
    if (!loadingFromFile()) throw Error("Loading from texture path is deprecated.");

    if (const json::Value list = value.member("textures"); list.exists()) {
        if (!list.isArray()) {
            return json::problem(platform::format("\"textures\" of part \"%s\" must be an array, not a %s",
                                                  name, json::kindName(list.kind())));
        }
        // Old textures are dropped only once the list is known to be an array; without a
        // "textures" key they stay as they are.
        textures = {};
        textureIds.clear();
        std::size_t slot = 0;
        for (const json::Value entry : list.elements()) {
            // Entries past the third are ignored rather than refused.
            if (slot == textures.size()) break;
            std::uint32_t id = noUuid;
            if (auto status = json::readValue(entry, id, "textures")) return status;
            if (id != noUuid) {
                textureIds.push_back(id);
                textures[slot] = getLoadedTexture(id);
            }
            // The slot advances for a "none" entry too. A list of 5, 4294967295, 7 fills slots 0
            // and 2, leaves slot 1 empty and records the ids 5 and 7.
            ++slot;
        }
    }

    if (auto status = json::readMember(value, "opacity", opacity)) return status;
    if (auto status = json::readMember(value, "mask_threshold", maskAlphaThreshold)) return status;
    json::readVec(value, "tint", tint);
    json::readVec(value, "screenTint", screenTint);
    if (auto status = json::readOptional(value, "emissionStrength", emissionStrength)) return status;
    if (const json::Value mode = value.member("blend_mode"); mode.exists()) blendMode = readBlendMode(mode);

    // The older form has a single mode for the whole list, so each uuid becomes a binding with
    // that same mode. The sources are still bare uuids here; linkAfterLoad resolves them.
    if (const json::Value maskedBy = value.member("masked_by"); maskedBy.exists()) {
        const json::Value modeValue = value.member("mask_mode");
        if (!modeValue.exists()) json::raiseMissing("mask_mode");
        const MaskingMode mode = readMaskingMode(modeValue);
        for (const json::Value element : maskedBy.elements()) {
            MaskBinding binding;
            binding.mode = mode;
            if (auto status = json::readValue(element, binding.maskSrcUUID, "masked_by")) return status;
            masks.push_back(binding);
        }
    }
    if (const json::Value list = value.member("masks"); list.exists()) {
        if (auto status = readMaskBindings(list, masks, name)) return status;
    }

    uploadUvs();
    return std::nullopt;
}

void Part::uploadUvs() { uvbo_.upload(GL_ARRAY_BUFFER, bytesOf(mesh.uvs), GL_STATIC_DRAW); }

// The data is moved into the drawable first and the upload reads the mesh afterwards, so swapping
// the two steps would send the previous UVs.
void Part::rebuffer(MeshData data) {
    Drawable::rebuffer(std::move(data));
    uploadUvs();
}

bool Part::hasBindableValue(std::string_view name_) const {
    return Node::hasBindableValue(name_) || colorValue(name_) != ColorValue::none ||
           partValue(name_) != PartValue::none;
}

// NaN from the node means that it does not know the name. The defaults here are the neutral
// offsets: 0 for the threshold, which is added, and 1 for the emission strength, which is
// multiplied.
float Part::defaultBindableValue(std::string_view name_) const {
    if (const float value = Node::defaultBindableValue(name_); !std::isnan(value)) return value;
    switch (partValue(name_)) {
        case PartValue::none: return colorValueDefault(colorValue(name_));
        case PartValue::alphaThreshold: return 0.0f;
        case PartValue::emissionStrength: return 1.0f;
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// Values accumulate instead of replacing each other, so several parameters can drive one name in a
// frame. Two calls of 0.5 for "emissionStrength" leave an offset of 0.25, and two calls of 0.1 for
// "alphaThreshold" leave 0.2.
bool Part::setBindableValue(std::string_view name_, float value) {
    if (Node::setBindableValue(name_, value)) return true;
    switch (partValue(name_)) {
        case PartValue::none:
            return applyColorValue(colorValue(name_), value, {offsetOpacity, offsetTint, offsetScreenTint});
        case PartValue::alphaThreshold: offsetMaskThreshold += value; break;
        case PartValue::emissionStrength: offsetEmissionStrength *= value; break;
    }
    return true;
}

float Part::getBindableValue(std::string_view name_) const {
    switch (partValue(name_)) {
        case PartValue::none: break;
        case PartValue::alphaThreshold: return offsetMaskThreshold;
        case PartValue::emissionStrength: return offsetEmissionStrength;
    }
    const ColorValue color = colorValue(name_);
    if (color == ColorValue::none) return Node::getBindableValue(name_);
    return colorValueOffset(color, offsetOpacity, offsetTint, offsetScreenTint);
}

// Since setBindableValue adds and multiplies onto the offsets, leaving one out here would carry
// last frame's value into the next.
void Part::beginOwnFrame() {
    offsetMaskThreshold = 0;
    offsetOpacity = 1;
    offsetTint = omath::vec3(1, 1, 1);
    offsetScreenTint = omath::vec3(0, 0, 0);
    offsetEmissionStrength = 1;
    Drawable::beginOwnFrame();
}

void Part::linkAfterLoad() {
    Node::linkAfterLoad();
    resolveMaskSources(masks, *this);
}

// A mask source may sit elsewhere in the tree, so it is given the same matrix; otherwise its
// stencil shape would not line up with this part. Unresolved bindings are skipped.
void Part::setDrawMatrix(const omath::mat4* matrix) {
    Node::setDrawMatrix(matrix);
    for (const MaskBinding& binding : masks) {
        if (Drawable* source = binding.maskSrc.get()) source->setOwnDrawMatrix(matrix);
    }
}

int Part::maskIndexOf(const Drawable* drawable) const noexcept {
    if (drawable == nullptr) return -1;
    return ombrel::maskIndexOfUuid(masks, drawable->uuid());
}

// A disabled part returns before its children, so disabling it hides the whole subtree.
void Part::draw() {
    if (!enabled) return;
    drawSelf();
    for (const auto& child : children()) child->draw();
}

void Part::drawSelf() {
    // An index count that is not a multiple of three cannot form whole triangles, so the mesh is
    // skipped entirely.
    if (!enabled || mesh.indices.empty() || mesh.indices.size() % 3 != 0) return;
    if (masks.empty()) {
        drawColorPass();
        return;
    }
    drawMasked(*this, masks, reach(), [this] { drawColorPass(); });
}

PixelArea Part::reach() {
    if (!enabled || !hasColorToDraw()) return {};
    return reachOf(modelViewProjection(), drawnBox());
}

void Part::drawAsMask(bool dodge) {
    drawMaskCoverage(dodge, [this] { drawMaskPass(); });
}

void Part::drawSelfDirect(bool asMask) {
    if (asMask) {
        drawMaskPass();
    } else {
        drawColorPass();
    }
}

// The override replaces the world transform altogether; the two are not combined.
omath::mat4 Part::modelViewProjection() {
    const omath::mat4 model = matrixOverride ? *matrixOverride : computeWorldTransform().matrix;
    return sceneDrawMatrix(*this, model);
}

bool Part::hasColorToDraw() const noexcept {
    return textures[albedoSlot] && !mesh.indices.empty() && mesh.indices.size() % 3 == 0;
}

// On false no GL state has been touched, so callers can return without restoring anything.
bool Part::prepareDraw() {
    // Without an albedo texture the units would hold whatever was bound last.
    if (!hasColorToDraw()) return false;
    platform::gl().glBindVertexArray(drawableVao());
    for (unsigned unit = 0; unit < textures.size(); ++unit) {
        if (textures[unit]) {
            textures[unit]->bind(unit);
        } else {
            // An empty slot is bound to texture 0, so that the shader does not sample the emissive
            // or bump texture of a part drawn earlier.
            platform::gl().glActiveTexture(GL_TEXTURE0 + unit);
            platform::gl().glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    platform::gl().glActiveTexture(GL_TEXTURE0);
    return true;
}

// Attributes 0, 1 and 2 carry vertices, UVs and deformation offsets. The indices are 16-bit, so a
// mesh can address at most 65536 vertices. The attribute and index bindings land in the vertex
// array bound by prepareDraw, which must have returned true.
void Part::drawMesh() {
    const platform::GlApi& gl = platform::gl();
    enableAttribute(0, vbo());
    enableAttribute(1, uvbo());
    enableAttribute(2, dbo());
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo());
    gl.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_SHORT, nullptr);
    for (GLuint index = 0; index < 3; ++index) gl.glDisableVertexAttribArray(index);
}

void Part::drawMaskPass() {
    if (!prepareDraw()) return;
    const platform::GlApi& gl = platform::gl();
    const PuppetProgram& program = puppetPrograms().partMask;
    const Shader& shader = program.shader;
    shader.use();
    shader.setUniform(program.offset, mesh.origin);
    shader.setUniform(program.mvp, modelViewProjection());
    shader.setUniform(program.threshold, effectiveMaskThreshold());
    gl.glBlendEquation(GL_FUNC_ADD);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    drawMesh();
    gl.glDrawBuffers(3, allChannels);
    gl.glBlendEquation(GL_FUNC_ADD);
}

void Part::drawColorPass() {
    if (!prepareDraw()) return;
    // Computed once, so both stages of an advanced blend mode place the mesh identically.
    const omath::mat4 mvp = modelViewProjection();
    // An advanced mode draws the albedo alone first, passes the barrier, and then adds emission
    // and bump in a second draw, which is skipped when both textures are absent. Other modes write
    // all three outputs in one draw.
    if (blendModeNeedsAdvanced(blendMode)) {
        setupShaderStage(mvp, Stage::albedo);
        drawMesh();
        blendBarrierAfter(blendMode);
        if (textures[emissiveSlot] || textures[bumpSlot]) {
            setupShaderStage(mvp, Stage::emissiveAndBump);
            drawMesh();
        }
    } else {
        setupShaderStage(mvp, Stage::all);
        drawMesh();
    }
    const platform::GlApi& gl = platform::gl();
    // The draw buffer choice belongs to the framebuffer and outlives this call, so a narrowed set
    // would otherwise cut off outputs of whatever is drawn next.
    gl.glDrawBuffers(3, allChannels);
    gl.glBlendEquation(GL_FUNC_ADD);
}

// The draw buffers, the program and the blend mode must agree on the stage, so they are set
// together. The uniforms take the effective values, which is where the frame's offsets enter the
// picture.
void Part::setupShaderStage(const omath::mat4& mvp, Stage stage) {
    const platform::GlApi& gl = platform::gl();
    const PuppetPrograms& programs = puppetPrograms();
    // Every stage has its program: chosen as a reference, never a pointer left unset.
    const PuppetProgram& program = stage == Stage::albedo            ? programs.partStage1
                                   : stage == Stage::emissiveAndBump ? programs.partStage2
                                                                     : programs.part;
    switch (stage) {
        case Stage::albedo: gl.glDrawBuffers(1, allChannels); break;
        case Stage::emissiveAndBump: gl.glDrawBuffers(3, emissiveAndBumpChannels); break;
        case Stage::all: gl.glDrawBuffers(3, allChannels); break;
    }
    const Shader& shader = program.shader;
    shader.use();
    shader.setUniform(program.offset, mesh.origin);
    shader.setUniform(program.mvp, mvp);
    shader.setUniform(program.opacity, effectiveOpacity());
    shader.setUniform(program.emissionStrength, effectiveEmissionStrength());
    shader.setUniform(program.multColor, effectiveTint());
    shader.setUniform(program.screenColor, effectiveScreenTint());
    setBlendMode(blendMode, stage != Stage::albedo);
}

}  // namespace ombrel
