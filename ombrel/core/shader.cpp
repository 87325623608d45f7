/*
 * Holds the GLSL text of the puppet programs and builds one vertex and one fragment source into a
 * linked program. The colour stages of parts and composites share one numbering of outputs, 0 for
 * albedo, 1 for emissive and 2 for bump, which has to agree with the target's draw buffers.
 * Drawing code finds uniforms by name, so renaming one means changing both sides.
 */
#include "ombrel/core/shader.hpp"

#include "ombrel/error.hpp"

namespace ombrel {

// The offset comes off before the matrix applies, so it is in mesh units: x = 10 with offset 4 and
// deformation 1 reaches the matrix as 7.
const char* const partVertexSource = R"(#version 330
uniform mat4 mvp;
uniform vec2 offset;
layout(location = 0) in vec2 verts;
layout(location = 1) in vec2 uvs;
layout(location = 2) in vec2 deform;
out vec2 texUVs;
void main() {
    gl_Position = mvp * vec4(verts.x - offset.x + deform.x, verts.y - offset.y + deform.y, 0.0, 1.0);
    texUVs = uvs;
}
)";

const char* const maskVertexSource = R"(#version 330
uniform mat4 mvp;
uniform vec2 offset;
layout(location = 0) in vec2 verts;
void main() {
    gl_Position = mvp * vec4(verts.x - offset.x, verts.y - offset.y, 0.0, 1.0);
}
)";

const char* const compositeVertexSource = R"(#version 330
uniform mat4 mvp;
layout(location = 0) in vec2 verts;
layout(location = 1) in vec2 uvs;
out vec2 texUVs;
void main() {
    gl_Position = vec4(verts, 0.0, 1.0);
    texUVs = uvs;
}
)";

const char* const debugVertexSource = R"(#version 330
uniform mat4 mvp;
layout(location = 0) in vec3 verts;
void main() {
    gl_Position = mvp * vec4(verts, 1.0);
}
)";

const char* const sceneVertexSource = R"(#version 330
uniform mat4 mvp;
layout(location = 0) in vec2 verts;
layout(location = 1) in vec2 uvs;
out vec2 texUVs;
void main() {
    gl_Position = mvp * vec4(verts, 0.0, 1.0);
    texUVs = uvs;
}
)";

// screen() computes 1 - (1 - c)(1 - s × a): colour 0.25, screen 0.5 and alpha 0.5 give 1 - 0.75 ×
// 0.75 = 0.4375. The tint has alpha 1 and leaves coverage alone, while opacity scales all four
// channels to keep them premultiplied. outAlbedo must be set first, because its alpha scales the
// other outputs: texel alpha 0.5 at opacity 0.5 scales them by 0.25.
const char* const partFragmentSource = R"(#version 330
in vec2 texUVs;
layout(location = 0) out vec4 outAlbedo;
layout(location = 1) out vec4 outEmissive;
layout(location = 2) out vec4 outBump;
uniform sampler2D albedo;
uniform sampler2D emissive;
uniform sampler2D bumpmap;
uniform float opacity;
uniform vec3 multColor;
uniform vec3 screenColor;
uniform float emissionStrength = 1.0;
vec4 screen(vec3 color, float a) {
    return vec4(vec3(1.0) - (vec3(1.0) - color) * (vec3(1.0) - screenColor * a), a);
}
void main() {
    vec4 mult = vec4(multColor, 1.0);
    vec4 t = texture(albedo, texUVs);
    vec4 e = texture(emissive, texUVs);
    vec4 b = texture(bumpmap, texUVs);
    outAlbedo = screen(t.rgb, t.a) * mult * opacity;
    outEmissive = screen(e.rgb, t.a) * mult * emissionStrength * outAlbedo.a;
    outBump = b * outAlbedo.a;
}
)";

// Advanced blend equations work with a single draw buffer, hence the one output here and a second
// stage for the others. The blend_support layout permits such equations at draw time; the guards
// let the source compile without the extension.
const char* const partStage1FragmentSource = R"(#version 330
#ifdef GL_KHR_blend_equation_advanced
#extension GL_KHR_blend_equation_advanced : enable
#endif
#ifdef GL_ARB_sample_shading
#extension GL_ARB_sample_shading : enable
#endif
in vec2 texUVs;
#ifdef GL_KHR_blend_equation_advanced
layout(blend_support_all_equations) out;
#endif
layout(location = 0) out vec4 outAlbedo;
uniform sampler2D albedo;
uniform float opacity;
uniform vec3 multColor;
uniform vec3 screenColor;
void main() {
    vec4 t = texture(albedo, texUVs);
    vec4 screened = vec4(vec3(1.0) - (vec3(1.0) - t.rgb) * (vec3(1.0) - screenColor * t.a), t.a);
    outAlbedo = screened * vec4(multColor, 1.0) * opacity;
}
)";

const char* const partStage2FragmentSource = R"(#version 330
in vec2 texUVs;
layout(location = 1) out vec4 outEmissive;
layout(location = 2) out vec4 outBump;
uniform sampler2D albedo;
uniform sampler2D emissive;
uniform sampler2D bumpmap;
uniform float opacity;
uniform vec3 multColor;
uniform vec3 screenColor;
uniform float emissionStrength = 1.0;
void main() {
    vec4 t = texture(albedo, texUVs);
    vec4 e = texture(emissive, texUVs);
    vec4 b = texture(bumpmap, texUVs);
    vec4 screened = vec4(vec3(1.0) - (vec3(1.0) - e.rgb) * (vec3(1.0) - screenColor * t.a), t.a);
    outEmissive = screened * vec4(multColor, 1.0) * emissionStrength * t.a;
    outBump = b * t.a;
}
)";

// A discarded fragment leaves the stencil untouched, so the mask takes the texture's shape and not
// the mesh's. Equality counts as outside: with threshold 0 a fully transparent texel is still
// dropped.
const char* const partMaskFragmentSource = R"(#version 330
in vec2 texUVs;
out vec4 outColor;
uniform sampler2D tex;
uniform float threshold;
void main() {
    if (texture(tex, texUVs).a <= threshold) discard;
    outColor = vec4(1.0);
}
)";

const char* const maskFragmentSource = R"(#version 330
out vec4 outColor;
void main() {
    outColor = vec4(0.0, 0.0, 0.0, 1.0);
}
)";

// Emissive and bump are not weighted by alpha again: the part stages did that when they drew into
// the composite target.
const char* const compositeFragmentSource = R"(#version 330
in vec2 texUVs;
layout(location = 0) out vec4 outAlbedo;
layout(location = 1) out vec4 outEmissive;
layout(location = 2) out vec4 outBump;
uniform sampler2D albedo;
uniform sampler2D emissive;
uniform sampler2D bumpmap;
uniform float opacity;
uniform vec3 multColor;
uniform vec3 screenColor;
vec4 screen(vec3 color, float a) {
    return vec4(vec3(1.0) - (vec3(1.0) - color) * (vec3(1.0) - screenColor * a), a);
}
void main() {
    vec4 mult = vec4(multColor, 1.0);
    vec4 t = texture(albedo, texUVs);
    vec4 e = texture(emissive, texUVs);
    outAlbedo = screen(t.rgb, t.a) * mult * opacity;
    outEmissive = screen(e.rgb, t.a) * mult;
    outBump = texture(bumpmap, texUVs);
}
)";

// Opacity is applied before the test, so fading can shrink the mask: alpha 0.8 at opacity 0.5 is
// 0.4 and fails a threshold of 0.5.
const char* const compositeMaskFragmentSource = R"(#version 330
in vec2 texUVs;
out vec4 outColor;
uniform sampler2D tex;
uniform float threshold;
uniform float opacity;
void main() {
    vec4 color = texture(tex, texUVs) * vec4(1.0, 1.0, 1.0, opacity);
    if (color.a <= threshold) discard;
    outColor = vec4(1.0);
}
)";

const char* const debugLineFragmentSource = R"(#version 330
layout(location = 0) out vec4 outColor;
uniform vec4 color;
void main() {
    outColor = color;
}
)";

// Turns the square point into a disc: r is the squared distance from the centre, 1 on the rim and
// 2 in the corners. fwidth ties the soft rim to the pixel size, whatever the size of the point.
const char* const debugPointFragmentSource = R"(#version 330
layout(location = 0) out vec4 outColor;
uniform vec4 color;
void main() {
    vec2 p = 2.0 * gl_PointCoord - 1.0;
    float r = dot(p, p);
    float edge = fwidth(r) * 0.5;
    outColor = color * (1.0 - smoothstep(1.0 - edge, 1.0 + edge, r));
}
)";

const char* const sceneFragmentSource = R"(#version 330
in vec2 texUVs;
out vec4 outColor;
uniform sampler2D fbo;
void main() {
    outColor = texture(fbo, texUVs);
}
)";

namespace {

// Raises the driver's log of the failed step.
[[noreturn]] void raiseBuildLog(platform::GlBuildStep step, const platform::GlBuildLog& log) {
    if (!log.text.empty()) throw Error(log.text);
    switch (step) {
        case platform::GlBuildStep::vertexStage:
            throw Error("A puppet vertex stage failed to compile and the driver gave no reason");
        case platform::GlBuildStep::fragmentStage:
            throw Error("A puppet fragment stage failed to compile and the driver gave no reason");
        // Leaves the switch so that the throw below also covers a value outside the enumeration; a
        // [[noreturn]] function must not reach its end.
        case platform::GlBuildStep::link: break;
    }
    throw Error("A puppet program failed to link and the driver gave no reason");
}

// Warnings pass: a puppet program is judged by the driver's status.
constexpr platform::GlBuildPolicy buildPolicy{platform::GlBuildCheck::status, raiseBuildLog};

}  // namespace

// A failure leaves nothing behind: the program's stages go with it.
Shader::Shader(const char* vertexSource, const char* fragmentSource)
    : GlProgram(vertexSource, fragmentSource, buildPolicy) {}

}  // namespace ombrel
