/*
 * Holds the GLSL text of the sprite, glyph and particle stages and builds programs from such
 * pairs. The constructor hands both sources to the GL program base class with a policy whose
 * handler logs the build text and ends the process.
 */
#include "engine/render/shader.hpp"

#include "engine/core/log.hpp"

namespace engine {

const char* const spriteVertexSource = R"(#version 330
layout(location = 0) in vec2 verts;
layout(location = 1) in vec2 uvs;
layout(location = 2) in vec4 color;
uniform mat4 vp;
out vec2 texUVs;
out vec4 exColor;
void main() {
    gl_Position = vp * vec4(verts.x, verts.y, 0.0, 1.0);
    texUVs = uvs;
    exColor = color;
}
)";

// Dividing texels by the texture's size gives the 0 to 1 range that texture() expects: u 64 in a
// texture 256 wide samples at 0.25.
const char* const spriteFragmentSource = R"(#version 330
in vec2 texUVs;
in vec4 exColor;
uniform sampler2D tex;
out vec4 outColor;
void main() {
    outColor = texture(tex, texUVs / vec2(textureSize(tex, 0))) * exColor;
}
)";

// The red channel scales all four components, alpha included: coverage 0.5 turns opaque white into
// 0.5, 0.5, 0.5, 0.5, which is premultiplied colour.
const char* const glyphFragmentSource = R"(#version 330
in vec2 texUVs;
in vec4 exColor;
uniform sampler2D tex;
out vec4 outColor;
void main() {
    float coverage = texture(tex, texUVs / vec2(textureSize(tex, 0))).r;
    outColor = vec4(coverage, coverage, coverage, coverage) * exColor;
}
)";

// OpenGL heeds gl_PointSize only while GL_PROGRAM_POINT_SIZE is enabled.
const char* const particleVertexSource = R"(#version 330
layout(location = 0) in vec2 verts;
layout(location = 1) in vec4 color;
layout(location = 2) in float scale;
uniform mat4 vp;
uniform float size;
out vec4 exColor;
void main() {
    exColor = color;
    gl_Position = vp * vec4(verts.x, verts.y, 0.0, 1.0);
    gl_PointSize = size * scale;
}
)";

const char* const particleFragmentSource = R"(#version 330
in vec4 exColor;
uniform sampler2D tex;
out vec4 outColor;
void main() {
    outColor = texture(tex, gl_PointCoord) * exColor;
}
)";

namespace {

[[noreturn]] void endOnBuildLog(platform::GlBuildStep, const platform::GlBuildLog& log) {
    logFatalAndExit("Engine::Shader", log.text);
}

// The sources are part of the program, so even a warning is a broken build.
constexpr platform::GlBuildPolicy buildPolicy{platform::GlBuildCheck::statusAndEmptyLog, endOnBuildLog};

}  // namespace

Shader::Shader(const char* vertexSource, const char* fragmentSource)
    : GlProgram(vertexSource, fragmentSource, buildPolicy) {}

}  // namespace engine
