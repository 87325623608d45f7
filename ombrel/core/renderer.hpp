// The puppet renderer: the drawing state of the puppet library for one
// thread (the one with the window's GL context current). It owns the
// programs that parts, masks and composites draw with, the scene and
// composite render targets (three colour textures each: albedo, emissive,
// bump; and a depth-stencil texture), the full-screen quads and the scene
// camera, and frames one puppet scene. Only the albedo channel reaches the
// screen; colours are premultiplied by alpha throughout. Depends on the
// shader, camera, GL object and node modules, and registers the node types
// it draws in the node factory table.
//
// Passes whose result is read only inside an area (a masked draw's stencil,
// a composite's target) are limited to it by the scissor test, so that a
// character costs what it covers, not the whole target.
//
// A frame of the game, with its own framebuffer bound around it:
//   setViewportSize(w, h); beginScene();
//   for each puppet: puppet.update(); puppet.draw();
//   endScene();                // the window's framebuffer (0) is bound now
//   bind the game framebuffer; drawScene({0, 0, w, h});
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "omath/linalg.hpp"
#include "ombrel/core/shader.hpp"
#include "ombrel/math/camera.hpp"
#include "platform/gl.hpp"

namespace ombrel {

// Called by the game.

// Builds everything above, detects advanced blending and registers the node
// types "Node", "Tmp", "Part", "Mask", "Composite" and "MeshGroup"; sizes
// both targets to 640 × 480.
// Needs the GL entry points loaded and the context current; must run before
// any puppet is read. Raises when a program does not build. Running it again
// replaces everything.
void initPuppetRenderer();
// Releases the renderer's GL objects while the context is still current (the
// game keeps them to the end of the process; tests that close their window
// release them first).
void shutdownPuppetRenderer();
bool puppetRendererReady() noexcept;

// Sizes both targets and sets the viewport to them, leaving framebuffer 0
// bound; with the current size it does nothing at all. Raises for a negative size.
void setViewportSize(int width, int height);
// (0, 0) before initialisation.
omath::vec2i sceneSize() noexcept;
// Binds the scene target for drawing, clears its albedo to transparent black
// and its emissive and bump channels to opaque black (the stencil is left:
// masked draws clear it), and sets premultiplied blending on all three
// channels with depth testing and culling off.
void beginScene();
// Binds framebuffer 0 and hands the state back: blending off (globally and
// per channel), depth testing and culling on.
void endScene();
// Composites the scene's albedo over the framebuffer bound now, premultiplied,
// into `area` = (x, y, width, height) in pixels with y downward, measured in
// the current viewport. The viewport is restored and blending is off afterwards.
void drawScene(const omath::vec4& area);

// Used by the node classes.

// The presentation program with its uniform locations looked up once per name.
class SceneShader {
  public:
    explicit SceneShader(Shader program) : program_(std::move(program)) {}
    const Shader& program() const noexcept { return program_; }
    // From the cache when asked before; -1 (kept too) when the program has no
    // such uniform.
    GLint uniformLocation(std::string_view name);

  private:
    Shader program_;
    std::map<std::string, GLint, std::less<>> locations_;
};

// A program with the uniform locations the drawing code sets; -1 where the
// program has no such active uniform.
struct PuppetProgram {
    Shader shader;
    GLint mvp = -1;
    GLint offset = -1;
    GLint opacity = -1;
    GLint multColor = -1;
    GLint screenColor = -1;
    GLint emissionStrength = -1;
    GLint threshold = -1;
    GLint color = -1;
};

struct PuppetPrograms {
    // The colour pass of a part without advanced blending.
    PuppetProgram part;
    // The albedo stage and the emissive-and-bump stage of a part drawn with
    // an advanced blend equation.
    PuppetProgram partStage1;
    PuppetProgram partStage2;
    // A part drawn into the stencil as a mask source.
    PuppetProgram partMask;
    PuppetProgram mask;
    PuppetProgram composite;
    PuppetProgram compositeMask;
    PuppetProgram debugLine;
    PuppetProgram debugPoint;
};

// The GL names of one render target.
struct RenderTargetNames {
    GLuint framebuffer = 0;
    GLuint albedo = 0;
    GLuint emissive = 0;
    GLuint bump = 0;
    GLuint depthStencil = 0;
};

// These raise when the renderer is not initialised.
const PuppetPrograms& puppetPrograms();
SceneShader& sceneShader();
Camera& sceneCamera();
// Bound while parts and masks draw.
GLuint drawableVao();
RenderTargetNames sceneTarget();
RenderTargetNames compositeTarget();
// The quad covering a whole target in clip space: six positions, then six
// texture coordinates (byte offset 48).
GLuint compositeVao();
GLuint compositeVbo();
GLuint debugVao();
GLuint debugVertexBuffer();
GLuint debugIndexBuffer();

// The value of an "ambientLight" uniform of the presentation program.
inline constexpr float ambientLight[3] = {1, 1, 1};

// Binds three channel textures to units 0, 1 and 2, leaving unit 0 active.
void bindChannelTextures(GLuint albedo, GLuint emissive, GLuint bump);
// Draws the six vertices of the array buffer bound now as triangles: two
// floats of position at attribute 0 and two of texture coordinates at
// attribute 1, `stride` bytes apart (0 for tightly packed), the coordinates
// from byte `uvOffset`.
void drawQuadVertices(GLsizei stride, std::uintptr_t uvOffset);

// Draws the quad in the presentation buffer with `shader`, sampling the three
// textures from units 0, 1 and 2, as drawScene describes.
void presentScene(const omath::vec4& area, SceneShader& shader, GLuint albedo, GLuint emissive, GLuint bump);

// Switch drawing to the composite target (cleared to transparent black
// within the draw limit in force, its stencil left alone) and back to the
// scene target. A second start before the finish, and a finish without a
// start, do nothing.
void startCompositePass();
void finishCompositePass();
bool compositePassActive() noexcept;

// Pixels of the scene's targets, [x0, x1) × [y0, y1) in window coordinates
// (y upward, as the scissor box takes them).
struct PixelArea {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
    // An empty area stays empty.
    PixelArea widened(int pixels) const noexcept;
    // The smallest area holding both; an empty one adds nothing.
    PixelArea& operator|=(const PixelArea& other) noexcept;
    bool operator==(const PixelArea&) const = default;
};

// The whole target: (0, 0) to the scene size.
PixelArea wholeScene() noexcept;
// Every pixel that triangles inside `box` = (min x, min y, max x, max y) in
// the plane z = 0 can touch when drawn through `mvp` onto the scene's
// viewport: rounded outward and a pixel wider for the rasteriser's snapping.
// The whole scene when a corner is not finite or lies behind the eye.
PixelArea reachOf(const omath::mat4& mvp, const omath::vec4& box) noexcept;

// While it lives inside a scene, draws and clears touch only `area` (and
// only what the scissor box the scene began with lets through); an area
// that holds the whole scene limits nothing. Limits nest: the one before
// comes back at the end. Outside a scene it does nothing, since the
// viewport is then not the scene's.
// On unless switched off. Off, every pass covers the whole target again:
// the reference that limited passes must match pixel for pixel.
void setDrawLimits(bool on) noexcept;

class DrawLimit {
  public:
    explicit DrawLimit(const PixelArea& area);
    ~DrawLimit();
    DrawLimit(const DrawLimit&) = delete;
    DrawLimit& operator=(const DrawLimit&) = delete;

  private:
    PixelArea previous_;
    bool active_ = false;
};

}  // namespace ombrel
