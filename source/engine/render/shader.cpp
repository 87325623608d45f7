#include "engine/render/shader.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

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

const char* const spriteFragmentSource = R"(#version 330
in vec2 texUVs;
in vec4 exColor;
uniform sampler2D tex;
out vec4 outColor;
void main() {
    outColor = texture(tex, texUVs / vec2(textureSize(tex, 0))) * exColor;
}
)";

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

// Logs the driver's message and ends the process; nothing is cleaned up.
[[noreturn]] void failShader(std::vector<char> log) {
    // The driver counts the terminating NUL in the length; it is no part of the text.
    while (!log.empty() && log.back() == '\0') log.pop_back();
    logger().fatal("Engine::Shader", std::string(log.begin(), log.end()));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(-1);
}

GLuint compileStage(GLenum kind, const char* source) {
    const platform::GlApi& gl = platform::gl();
    const GLuint stage = gl.glCreateShader(kind);
    gl.glShaderSource(stage, 1, &source, nullptr);
    gl.glCompileShader(stage);
    GLint length = 0;
    gl.glGetShaderiv(stage, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        std::vector<char> log(static_cast<std::size_t>(length));
        gl.glGetShaderInfoLog(stage, length, nullptr, log.data());
        failShader(std::move(log));
    }
    return stage;
}

}  // namespace

Shader::Shader(const char* vertexSource, const char* fragmentSource) {
    const platform::GlApi& gl = platform::gl();
    vertexShader_ = compileStage(GL_VERTEX_SHADER, vertexSource);
    fragmentShader_ = compileStage(GL_FRAGMENT_SHADER, fragmentSource);
    program_ = gl.glCreateProgram();
    gl.glAttachShader(program_, vertexShader_);
    gl.glAttachShader(program_, fragmentShader_);
    gl.glLinkProgram(program_);
    GLint length = 0;
    gl.glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        std::vector<char> log(static_cast<std::size_t>(length));
        gl.glGetProgramInfoLog(program_, length, nullptr, log.data());
        failShader(std::move(log));
    }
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
    if (program_ == 0) return;
    const platform::GlApi& gl = platform::gl();
    gl.glDetachShader(program_, vertexShader_);
    gl.glDetachShader(program_, fragmentShader_);
    gl.glDeleteProgram(program_);
    gl.glDeleteShader(fragmentShader_);
    gl.glDeleteShader(vertexShader_);
    program_ = 0;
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

}  // namespace engine
