#include "ombrel/core/shader.hpp"

#include <utility>
#include <vector>

#include "ombrel/error.hpp"

namespace ombrel {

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

// The driver counts the terminating NUL in the length; it is no part of the text.
std::string logText(std::vector<char> log) {
    while (!log.empty() && log.back() == '\0') log.pop_back();
    return std::string(log.begin(), log.end());
}

// A compiled stage, or an exception with the driver's log (nothing is left
// behind then).
GLuint compileStage(GLenum kind, const char* source) {
    const platform::GlApi& gl = platform::gl();
    const GLuint stage = gl.glCreateShader(kind);
    gl.glShaderSource(stage, 1, &source, nullptr);
    gl.glCompileShader(stage);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(stage, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_FALSE) return stage;
    GLint length = 0;
    gl.glGetShaderiv(stage, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 0));
    if (!log.empty()) gl.glGetShaderInfoLog(stage, length, nullptr, log.data());
    gl.glDeleteShader(stage);
    std::string message = logText(std::move(log));
    if (message.empty()) {
        message = kind == GL_VERTEX_SHADER
                      ? "A puppet vertex stage failed to compile and the driver gave no reason"
                      : "A puppet fragment stage failed to compile and the driver gave no reason";
    }
    throw Error(message);
}

}  // namespace

Shader::Shader(const char* vertexSource, const char* fragmentSource) {
    const platform::GlApi& gl = platform::gl();
    vertexShader_ = compileStage(GL_VERTEX_SHADER, vertexSource);
    try {
        fragmentShader_ = compileStage(GL_FRAGMENT_SHADER, fragmentSource);
    } catch (...) {
        gl.glDeleteShader(vertexShader_);
        throw;
    }
    program_ = gl.glCreateProgram();
    gl.glAttachShader(program_, vertexShader_);
    gl.glAttachShader(program_, fragmentShader_);
    gl.glLinkProgram(program_);
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_FALSE) return;
    GLint length = 0;
    gl.glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 0));
    if (!log.empty()) gl.glGetProgramInfoLog(program_, length, nullptr, log.data());
    release();
    std::string message = logText(std::move(log));
    if (message.empty()) message = "A puppet program failed to link and the driver gave no reason";
    throw Error(message);
}

Shader::~Shader() { release(); }

Shader::Shader(Shader&& other) noexcept
    : program_(std::exchange(other.program_, 0)),
      fragmentShader_(std::exchange(other.fragmentShader_, 0)),
      vertexShader_(std::exchange(other.vertexShader_, 0)) {}

Shader& Shader::operator=(Shader&& other) noexcept {
    if (this != &other) {
        release();
        program_ = std::exchange(other.program_, 0);
        fragmentShader_ = std::exchange(other.fragmentShader_, 0);
        vertexShader_ = std::exchange(other.vertexShader_, 0);
    }
    return *this;
}

void Shader::release() noexcept {
    if (program_ == 0 || !platform::glLoaded()) return;
    const platform::GlApi& gl = platform::gl();
    gl.glDetachShader(program_, vertexShader_);
    gl.glDetachShader(program_, fragmentShader_);
    gl.glDeleteProgram(program_);
    gl.glDeleteShader(fragmentShader_);
    gl.glDeleteShader(vertexShader_);
    program_ = 0;
    fragmentShader_ = 0;
    vertexShader_ = 0;
}

void Shader::use() const { platform::gl().glUseProgram(program_); }

GLint Shader::getUniformLocation(const std::string& name) const {
    return platform::gl().glGetUniformLocation(program_, name.c_str());
}

void Shader::setUniform(GLint location, bool value) const {
    platform::gl().glUniform1i(location, value ? 1 : 0);
}

void Shader::setUniform(GLint location, int value) const {
    platform::gl().glUniform1i(location, value);
}

void Shader::setUniform(GLint location, float value) const {
    platform::gl().glUniform1f(location, value);
}

void Shader::setUniform(GLint location, const omath::vec2& value) const {
    platform::gl().glUniform2f(location, value.x(), value.y());
}

void Shader::setUniform(GLint location, const omath::vec3& value) const {
    platform::gl().glUniform3f(location, value.x(), value.y(), value.z());
}

void Shader::setUniform(GLint location, const omath::vec4& value) const {
    platform::gl().glUniform4f(location, value.x(), value.y(), value.z(), value.w());
}

void Shader::setUniform(GLint location, const omath::mat4& value) const {
    platform::gl().glUniformMatrix4fv(location, 1, GL_TRUE, value.elements);
}

}  // namespace ombrel
