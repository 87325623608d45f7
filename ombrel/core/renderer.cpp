/*
 * Keeps one renderer state per thread (shader programs, vertex objects, camera and two offscreen
 * targets) and runs the frame on top of it. A frame goes from beginScene, which clears the main
 * target, through the puppet's draws to endScene; drawScene or presentScene then puts the
 * resulting textures on screen. In between, startCompositePass and finishCompositePass divert
 * draws to the second target, and DrawLimit objects narrow them with the scissor test. The
 * accessors hand programs and GL names to other drawing code. initPuppetRenderer must run first on
 * the same thread, with a GL context current, because building the state already makes GL calls.
 */
#include "ombrel/core/renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>

#include "ombrel/core/buffer.hpp"
#include "ombrel/core/debugdraw.hpp"
#include "ombrel/core/nodes/common.hpp"
#include "ombrel/core/nodes/composite.hpp"
#include "ombrel/core/nodes/drivers/simplephysics.hpp"
#include "ombrel/core/nodes/factory.hpp"
#include "ombrel/core/nodes/mask.hpp"
#include "ombrel/core/nodes/meshgroup.hpp"
#include "ombrel/core/nodes/part.hpp"
#include "ombrel/error.hpp"
#include "platform/gl_object.hpp"

namespace ombrel {

namespace {

// The members take GL names at construction, but the textures have no storage until allocate runs.
struct RenderTarget {
    platform::FramebufferObject framebuffer = platform::FramebufferObject::generate();
    platform::TextureObject albedo = platform::TextureObject::generate();
    platform::TextureObject emissive = platform::TextureObject::generate();
    platform::TextureObject bump = platform::TextureObject::generate();
    platform::TextureObject depthStencil = platform::TextureObject::generate();

    RenderTargetNames names() const {
        return {framebuffer.name(), albedo.name(), emissive.name(), bump.name(), depthStencil.name()};
    }
};

// Every program samples "albedo" from unit 0, "emissive" from 1 and "bumpmap" from 2.
PuppetProgram makeProgram(const char* vertexSource, const char* fragmentSource) {
    PuppetProgram program{Shader(vertexSource, fragmentSource)};
    const Shader& shader = program.shader;
    // The program is put in use before the uniforms are set, since plain glUniform calls write to
    // the current program.
    shader.use();
    const std::pair<const char*, int> samplers[] = {{"albedo", 0}, {"emissive", 1}, {"bumpmap", 2}};
    for (const auto& [name, unit] : samplers) {
        const GLint location = shader.getUniformLocation(name);
        // A location of -1 means the linked program has no active uniform of that name, so its
        // sampler is skipped. The locations stored below may also be -1; glUniform calls silently
        // ignore that value.
        if (location != -1) shader.setUniform(location, unit);
    }
    program.mvp = shader.getUniformLocation("mvp");
    program.offset = shader.getUniformLocation("offset");
    program.opacity = shader.getUniformLocation("opacity");
    program.multColor = shader.getUniformLocation("multColor");
    program.screenColor = shader.getUniformLocation("screenColor");
    program.emissionStrength = shader.getUniformLocation("emissionStrength");
    program.threshold = shader.getUniformLocation("threshold");
    program.color = shader.getUniformLocation("color");
    return program;
}

// The programs fill the members of PuppetPrograms by position. All initialisers have the same
// type, so swapping two of them would still compile and only show up as wrong drawing.
PuppetPrograms makePrograms() {
    return PuppetPrograms{
        makeProgram(partVertexSource, partFragmentSource),
        makeProgram(partVertexSource, partStage1FragmentSource),
        makeProgram(partVertexSource, partStage2FragmentSource),
        makeProgram(partVertexSource, partMaskFragmentSource),
        makeProgram(maskVertexSource, maskFragmentSource),
        makeProgram(compositeVertexSource, compositeFragmentSource),
        makeProgram(compositeVertexSource, compositeMaskFragmentSource),
        makeProgram(debugVertexSource, debugLineFragmentSource),
        makeProgram(debugVertexSource, debugPointFragmentSource),
    };
}

SceneShader makeSceneShader() {
    SceneShader scene(Shader(sceneVertexSource, sceneFragmentSource));
    scene.program().use();
    // presentScene binds the albedo texture to unit 0, so "fbo" reads the albedo channel.
    scene.program().setUniform(scene.uniformLocation("fbo"), 0);
    return scene;
}

// Two triangles over the whole target, texture upright: positions, then texture coordinates.
constexpr std::array<float, 24> compositeQuad = {
    -1, -1, -1, 1, 1, -1, 1, -1, -1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1,
};

// The span views the caller's array without copying it, so the array must outlive the use of the
// result.
template <std::size_t N>
std::span<const std::byte> bytesOf(const std::array<float, N>& values) {
    return std::as_bytes(std::span(values));
}

// Attachment order is albedo, emissive, bump, the order allChannels relies on. The target's
// framebuffer stays bound for both drawing and reading, so the caller has to rebind what it needs.
void attach(const RenderTarget& target) {
    const platform::GlApi& gl = platform::gl();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.name());
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.albedo.name(), 0);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, target.emissive.name(), 0);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D, target.bump.name(), 0);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                              target.depthStencil.name(), 0);
}

// New storage for the four textures, attached afterwards (a texture name is
// no object to attach until first bound); the colour channels are 8-bit RGBA.
void allocate(const RenderTarget& target, int width, int height) {
    const platform::GlApi& gl = platform::gl();
    for (const platform::TextureObject* color : {&target.albedo, &target.emissive, &target.bump}) {
        gl.glBindTexture(GL_TEXTURE_2D, color->name());
        // A null pointer reserves storage with undefined contents: after a resize the old picture
        // is gone and the target has to be cleared before use.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Only level 0 exists. GL's default minification filter expects mipmaps and would leave
        // the texture incomplete for sampling, hence the explicit linear filter.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    gl.glBindTexture(GL_TEXTURE_2D, target.depthStencil.name());
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, width, height, 0, GL_DEPTH_STENCIL,
                    GL_UNSIGNED_INT_24_8, nullptr);
    attach(target);
}

// Used in slices: one entry from the start selects albedo alone, two entries from the second
// select emissive and bump, and all three serve normal drawing.
const GLenum allChannels[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};

struct RendererState {
    RendererState() : programs(makePrograms()), sceneShader(makeSceneShader()) {
        // The quad never changes, so it is uploaded once. Its 12 position floats take 48 bytes, so
        // the texture coordinates begin at byte 48.
        compositeVbo.upload(GL_ARRAY_BUFFER, bytesOf(compositeQuad), GL_STATIC_DRAW);
    }

    platform::VertexArray drawableVao = platform::VertexArray::generate();
    PuppetPrograms programs;
    platform::VertexArray compositeVao = platform::VertexArray::generate();
    GlBuffer compositeVbo;
    platform::VertexArray debugVao = platform::VertexArray::generate();
    GlBuffer debugVertices;
    GlBuffer debugIndices;
    Camera camera;
    omath::vec4 clearColor{0, 0, 0, 0};
    SceneShader sceneShader;
    platform::VertexArray sceneVao = platform::VertexArray::generate();
    GlBuffer sceneVbo;
    RenderTarget main;
    RenderTarget composite;
    int sceneWidth = 0;
    int sceneHeight = 0;
    bool compositeActive = false;
    // Between beginScene and endScene: the scissor state the caller had
    // then, and the draw limit in force (the whole scene for none).
    bool sceneBegun = false;
    bool callerScissor = false;
    // Holds a value for the current scene only while callerScissor is true.
    PixelArea callerBox;
    PixelArea limit;
    // Starting a scene does not touch this switch, so it lasts from one scene to the next until
    // setDrawLimits changes it or a new state is built.
    bool limitsOn = true;
};

// Being thread-local, the slot filled by one thread is still empty on another. It is returned by
// reference so that initialisation and shutdown can replace its contents.
std::unique_ptr<RendererState>& stateSlot() {
    thread_local std::unique_ptr<RendererState> slot;
    return slot;
}

// The noexcept functions read stateSlot() directly instead, because this one throws when there is
// no state.
RendererState& state() {
    const auto& slot = stateSlot();
    if (!slot) throw Error("The puppet renderer is not initialised: initPuppetRenderer must run first");
    return *slot;
}

}  // namespace

GLint SceneShader::uniformLocation(std::string_view name) {
    const auto it = locations_.find(name);
    if (it != locations_.end()) return it->second;
    const GLint location = program_.getUniformLocation(std::string(name));
    // A location of -1 is cached as well, so a uniform the shader lacks is looked up in the
    // program only once.
    locations_.emplace(std::string(name), location);
    return location;
}

void initPuppetRenderer() {
    detectAdvancedBlending();
    registerNodeType<Node>();
    registerNodeType<TmpNode>();
    // The new state is complete before it replaces the old one. If a step of its construction
    // throws, a state from an earlier call stays in place.
    auto fresh = std::make_unique<RendererState>();
    stateSlot() = std::move(fresh);
    registerNodeType<Part>();
    registerNodeType<Mask>();
    registerNodeType<Composite>();
    registerNodeType<MeshGroup>();
    // The physics drivers draw their rods through the debug programs kept here.
    setDebugLineDrawer([](const DebugLine& line) {
        const omath::vec3 points[] = {line.from, line.to};
        const std::uint16_t indices[] = {0, 1};
        // The camera matrix stands on the left, so a point first goes through the line's own
        // transform and then through the camera. The camera is fetched at each draw, which keeps
        // the drawer working after the state is replaced.
        drawDebugLines(points, indices, omath::mat4Multiply(sceneCamera().matrix(), line.transform),
                       line.color, line.width);
    });
    // A new state has size 0 by 0, so this call differs from it and gives both targets their first
    // storage.
    setViewportSize(640, 480);
}

void shutdownPuppetRenderer() { stateSlot().reset(); }

bool puppetRendererReady() noexcept { return stateSlot() != nullptr; }

void setViewportSize(int width, int height) {
    RendererState& s = state();
    // An unchanged size returns early and keeps the pictures in both targets. A negative size is
    // refused before anything is stored, so the previous size and storage survive the error.
    if (width == s.sceneWidth && height == s.sceneHeight) return;
    if (width < 0 || height < 0) {
        throw Error(platform::format("The puppet scene cannot be %s by %s pixels", width, height));
    }
    s.sceneWidth = width;
    s.sceneHeight = height;
    allocate(s.main, width, height);
    allocate(s.composite, width, height);
    const platform::GlApi& gl = platform::gl();
    // allocate leaves the composite framebuffer bound. Binding 0 selects the default framebuffer,
    // so a size change between beginScene and endScene would send the following draws there
    // instead of to the main target.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glViewport(0, 0, width, height);
}

omath::vec2i sceneSize() noexcept {
    const auto& slot = stateSlot();
    if (!slot) return omath::vec2i(0, 0);
    return omath::vec2i(slot->sceneWidth, slot->sceneHeight);
}

void beginScene() {
    RendererState& s = state();
    const platform::GlApi& gl = platform::gl();
    s.sceneBegun = true;
    // The whole scene stands for no limit, so each scene starts unrestricted whatever the last one
    // left behind.
    s.limit = wholeScene();
    s.callerScissor = gl.glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    if (s.callerScissor) {
        GLint box[4] = {};
        gl.glGetIntegerv(GL_SCISSOR_BOX, box);
        // GL reports x, y, width and height, while PixelArea holds edges: a box of 10, 20, 100, 50
        // becomes 10, 20, 110, 70.
        s.callerBox = {box[0], box[1], box[0] + box[2], box[1] + box[3]};
    }
    gl.glBindVertexArray(s.sceneVao.name());
    gl.glEnable(GL_BLEND);
    for (GLuint i = 0; i < 3; ++i) gl.glEnablei(GL_BLEND, i);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glViewport(0, 0, s.sceneWidth, s.sceneHeight);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.main.framebuffer.name());
    // glClear uses one clear colour for all selected buffers, so two rounds are needed: albedo
    // gets the configured colour, then emissive and bump get opaque black. An enabled caller
    // scissor bounds both clears.
    gl.glDrawBuffers(1, allChannels);
    gl.glClearColor(s.clearColor.x(), s.clearColor.y(), s.clearColor.z(), s.clearColor.w());
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glDrawBuffers(2, allChannels + 1);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glActiveTexture(GL_TEXTURE0);
    // This blending expects colours already multiplied by their alpha: a half-transparent white
    // arrives as 0.5 in every channel and keeps half of what lies below.
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.glDrawBuffers(3, allChannels);
}

void endScene() {
    // From here on DrawLimit objects neither set nor restore the scissor, so those made during the
    // scene must be destroyed before this call.
    state().sceneBegun = false;
    const platform::GlApi& gl = platform::gl();
    // What follows sets fixed values rather than the ones found by beginScene: framebuffer 0
    // bound, depth test and culling on, blending off. The viewport keeps the scene's size.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (GLuint i = 0; i < 3; ++i) gl.glDisablei(GL_BLEND, i);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glEnable(GL_CULL_FACE);
    gl.glDisable(GL_BLEND);
    gl.glFlush();
}

// The area is x, y, width and height in pixels. Each vertex interleaves two position floats with
// two texture floats, the layout presentScene draws.
void drawScene(const omath::vec4& area) {
    RendererState& s = state();
    const float x = area.x();
    const float y = area.y();
    const float w = area.z();
    const float h = area.w();
    // With y downward the top edge gets v = 1: the scene's rows are stored bottom-up.
    const std::array<float, 24> quad = {
        x, y + h, 0, 0, x, y, 0, 1, x + w, y + h, 1, 0, x + w, y + h, 1, 0, x, y, 0, 1, x + w, y, 1, 1,
    };
    // presentScene binds no vertex buffer; its attribute pointers read whatever is bound to
    // GL_ARRAY_BUFFER, so the upload comes directly before it.
    s.sceneVbo.upload(GL_ARRAY_BUFFER, bytesOf(quad), GL_DYNAMIC_DRAW);
    presentScene(area, s.sceneShader, s.main.albedo.name(), s.main.emissive.name(), s.main.bump.name());
}

// The caller supplies six vertices in the bound array buffer, with positions in the same
// coordinates as the area. The shader must have an "mvp" uniform to place them; the ambient light
// and size uniforms are optional.
void presentScene(const omath::vec4& area, SceneShader& shader, GLuint albedo, GLuint emissive, GLuint bump) {
    RendererState& s = state();
    const platform::GlApi& gl = platform::gl();
    GLint viewport[4] = {};
    gl.glGetIntegerv(GL_VIEWPORT, viewport);
    const auto width = static_cast<GLsizei>(area.z());
    const auto height = static_cast<GLsizei>(area.w());
    const auto left = static_cast<GLint>(area.x());
    const auto top = static_cast<GLint>(area.y());
    // The area counts y downward from the top of the viewport, GL counts it upward. With a
    // viewport of 0, 0, 800, 600 and an area of 10, 20, 200, 100, the result starts at x 10 and y
    // 600 - 20 - 100 = 480. Fractions were cut off by the casts above.
    gl.glViewport(viewport[0] + left, viewport[1] + viewport[3] - top - height, width, height);

    gl.glBindVertexArray(s.sceneVao.name());
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEnable(GL_BLEND);
    gl.glBlendEquation(GL_FUNC_ADD);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const Shader& program = shader.program();
    program.use();
    // The viewport already sits at the area's position, so the translation takes that position out
    // of the vertices again. The projection then stretches the area's width and height over the
    // whole viewport, with y pointing down.
    const omath::mat4 mvp =
        omath::mat4Orthographic(0, area.z(), area.w(), 0, 0, std::max(area.z(), area.w())) *
        omath::mat4Translation(-area.x(), -area.y(), 0);
    program.setUniform(shader.uniformLocation("mvp"), mvp);
    if (const GLint light = shader.uniformLocation("ambientLight"); light != -1) {
        program.setUniform(light, omath::vec3(ambientLight[0], ambientLight[1], ambientLight[2]));
    }
    if (const GLint size = shader.uniformLocation("fbSize"); size != -1) {
        // This is the size of the offscreen scene, not of the area being drawn on screen.
        program.setUniform(size,
                           omath::vec2(static_cast<float>(s.sceneWidth), static_cast<float>(s.sceneHeight)));
    }
    bindChannelTextures(albedo, emissive, bump);
    // A vertex is four floats, 16 bytes, and its texture coordinates follow two position floats,
    // at byte 8.
    drawQuadVertices(16, 8);
    gl.glDisable(GL_BLEND);
    // Only the viewport returns to its earlier value. Blending ends switched off, and culling and
    // depth testing stay off.
    gl.glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void bindChannelTextures(GLuint albedo, GLuint emissive, GLuint bump) {
    const platform::GlApi& gl = platform::gl();
    const GLuint textures[] = {albedo, emissive, bump};
    for (GLenum unit = 0; unit < 3; ++unit) {
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        gl.glBindTexture(GL_TEXTURE_2D, textures[unit]);
    }
    // Later glBindTexture calls act on the active unit, so unit 0 is selected again.
    gl.glActiveTexture(GL_TEXTURE0);
}

// The caller binds the vertex array and the buffer beforehand. Both arguments are in bytes, and a
// stride of 0 means tightly packed pairs, so compositeQuad's layout corresponds to 0 and 48.
void drawQuadVertices(GLsizei stride, std::uintptr_t uvOffset) {
    const platform::GlApi& gl = platform::gl();
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(uvOffset));
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    gl.glDisableVertexAttribArray(0);
    gl.glDisableVertexAttribArray(1);
}

// References returned here and by the next two accessors point into the state, so they end with
// shutdownPuppetRenderer or a repeated initPuppetRenderer.
const PuppetPrograms& puppetPrograms() { return state().programs; }

SceneShader& sceneShader() { return state().sceneShader; }

Camera& sceneCamera() { return state().camera; }

GLuint drawableVao() { return state().drawableVao.name(); }

// A resize replaces the storage behind these names but not the names themselves, so they remain
// usable across setViewportSize.
RenderTargetNames sceneTarget() { return state().main.names(); }

RenderTargetNames compositeTarget() { return state().composite.names(); }

GLuint compositeVao() { return state().compositeVao.name(); }

GLuint compositeVbo() { return state().compositeVbo.name(); }

GLuint debugVao() { return state().debugVao.name(); }

GLuint debugVertexBuffer() { return state().debugVertices.name(); }

GLuint debugIndexBuffer() { return state().debugIndices.name(); }

void startCompositePass() {
    RendererState& s = state();
    // A repeated start must not clear what the pass has drawn so far, so only the first one binds
    // and clears the target.
    if (s.compositeActive) return;
    s.compositeActive = true;
    const platform::GlApi& gl = platform::gl();
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.composite.framebuffer.name());
    gl.glDrawBuffers(3, allChannels);
    // Transparent black in all three channels leaves the places no draw touches without any
    // coverage.
    gl.glClearColor(0, 0, 0, 0);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void finishCompositePass() {
    RendererState& s = state();
    if (!s.compositeActive) return;
    s.compositeActive = false;
    const platform::GlApi& gl = platform::gl();
    // Binds the main target for reading as well as drawing, whereas the start of the pass changed
    // only the draw binding.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s.main.framebuffer.name());
    gl.glDrawBuffers(3, allChannels);
    gl.glFlush();
}

bool compositePassActive() noexcept {
    const auto& slot = stateSlot();
    return slot && slot->compositeActive;
}

namespace {

// Disjoint areas give inverted edges: x ranges 0 to 10 and 20 to 30 yield x0 = 20 and x1 = 10.
// setScissorBox turns that into width 0.
PixelArea intersection(const PixelArea& a, const PixelArea& b) noexcept {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool holds(const PixelArea& outer, const PixelArea& inner) noexcept {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

// glScissor rejects negative sizes and would keep the old box. A size of 0 instead lets no pixel
// through, as an empty limit requires.
void setScissorBox(const PixelArea& box) {
    platform::gl().glScissor(box.x0, box.y0, std::max(0, box.x1 - box.x0), std::max(0, box.y1 - box.y0));
}

// Brings the scissor in line with the limit in force; both the start and the end of a DrawLimit go
// through here.
void applyLimit(const RendererState& s) {
    const platform::GlApi& gl = platform::gl();
    const PixelArea scene = wholeScene();
    if (holds(s.limit, scene)) {
        // The caller's own box comes back exactly as it was.
        if (s.callerScissor) {
            // The test itself needs no enabling: it was on when the scene began, and the limited
            // branch below only ever enables it.
            setScissorBox(s.callerBox);
        } else {
            gl.glDisable(GL_SCISSOR_TEST);
        }
        return;
    }
    PixelArea box = intersection(s.limit, scene);
    // A limit can narrow the caller's box but never open pixels outside it.
    if (s.callerScissor) box = intersection(box, s.callerBox);
    gl.glEnable(GL_SCISSOR_TEST);
    setScissorBox(box);
}

// A window coordinate kept within a pixel of the target before it becomes
// an integer, so that far-away corners cannot overflow.
int pixelEdge(double coordinate, int size, bool upper) noexcept {
    // Edges move outward by a whole pixel beyond the rounding. For size 640, a coordinate of 100.2
    // gives 99 as a lower edge and 102 as an upper one, while 1e12 is clamped to 641.
    const double edge = upper ? std::ceil(coordinate) + 1 : std::floor(coordinate) - 1;
    return static_cast<int>(std::clamp(edge, -1.0, static_cast<double>(size) + 1));
}

}  // namespace

PixelArea PixelArea::widened(int pixels) const noexcept {
    // Without this, a margin would create area from nothing: 0, 0, 0, 0 widened by 2 would become
    // -2, -2, 2, 2.
    if (empty()) return *this;
    return {x0 - pixels, y0 - pixels, x1 + pixels, y1 + pixels};
}

PixelArea& PixelArea::operator|=(const PixelArea& other) noexcept {
    // Grows to the bounding box of both areas, which may include pixels of neither. Empty operands
    // are left out because their coordinates would count: joining 0, 0, 0, 0 with 100, 100, 200,
    // 200 must not reach back to the origin.
    if (other.empty()) return *this;
    if (empty()) return *this = other;
    *this = {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1), std::max(y1, other.y1)};
    return *this;
}

// Without a renderer state the size is 0 by 0, so the area has no pixels.
PixelArea wholeScene() noexcept {
    const omath::vec2i size = sceneSize();
    return {0, 0, size.x(), size.y()};
}

// Bounds the box's projection in window pixels, y upward as glScissor expects. All four corners
// are taken since a rotation can make any of them the outermost. With the identity matrix and a
// 640 by 480 scene, the box -0.5, -0.5, 0.5, 0.5 spans 160 to 480 and 120 to 360, and returns 159,
// 119, 481, 361.
PixelArea reachOf(const omath::mat4& mvp, const omath::vec4& box) noexcept {
    const PixelArea scene = wholeScene();
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
    const float xs[] = {box.x(), box.z()};
    const float ys[] = {box.y(), box.w()};
    bool first = true;
    for (const float x : xs) {
        for (const float y : ys) {
            const omath::vec4 clip = mvp * omath::vec4(x, y, 0, 1);
            // With w at or below zero a corner has no usable projection, and the corners no longer
            // bound the shape. The whole scene is the answer that cuts nothing off. Past this
            // check the divisions stay finite, which pixelEdge needs for its cast.
            if (!omath::vecIsFinite(clip) || !(clip.w() > 0)) return scene;
            const double wx = (static_cast<double>(clip.x()) / clip.w() + 1) * 0.5 * scene.x1;
            const double wy = (static_cast<double>(clip.y()) / clip.w() + 1) * 0.5 * scene.y1;
            left = first ? wx : std::min(left, wx);
            right = first ? wx : std::max(right, wx);
            bottom = first ? wy : std::min(bottom, wy);
            top = first ? wy : std::max(top, wy);
            first = false;
        }
    }
    return {pixelEdge(left, scene.x1, false), pixelEdge(bottom, scene.y1, false),
            pixelEdge(right, scene.x1, true), pixelEdge(top, scene.y1, true)};
}

void setDrawLimits(bool on) noexcept {
    // Affects only DrawLimit objects made later; one already in force keeps its area and still
    // restores the previous one.
    if (const auto& slot = stateSlot()) slot->limitsOn = on;
}

// The new area replaces the limit in force instead of being intersected with it, so a nested limit
// can also be larger than the outer one. Nested objects must end in reverse order, as scopes do,
// for the right area to return.
DrawLimit::DrawLimit(const PixelArea& area) {
    const auto& slot = stateSlot();
    if (!slot || !slot->sceneBegun || !slot->limitsOn) return;
    // Records that this object changed the limit, so the destructor undoes exactly that even if
    // setDrawLimits was called in between.
    active_ = true;
    previous_ = slot->limit;
    slot->limit = area;
    applyLimit(*slot);
}

DrawLimit::~DrawLimit() {
    const auto& slot = stateSlot();
    // If the scene has ended or the state is gone, there is nothing to put back; beginScene sets a
    // fresh limit.
    if (!active_ || !slot || !slot->sceneBegun) return;
    slot->limit = previous_;
    applyLimit(*slot);
}

}  // namespace ombrel
