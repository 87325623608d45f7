/*
 * Builds an OpenGL program from two GLSL sources and owns the names made on the way. The
 * constructor hands the report of each step to applyPolicy, which does not return from a failed
 * one, so later steps do not run. compileStage stores the stage names that link attaches, and
 * release deletes them with the program. The setters take only a location, so use() has to make
 * the program current first.
 */
#include "platform/gl_program.hpp"

#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

namespace {

// Reads an info log by the length the driver reports, NUL included.
template <typename GetLength, typename GetLog>
std::string infoLog(GLuint object, GetLength getLength, GetLog getLog) {
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return {};
    // For the log "ok" the driver reports 3, so three bytes are read and stripping the NUL leaves
    // two characters. A log holding only a NUL becomes empty, which the statusAndEmptyLog check
    // relies on.
    std::vector<char> log(static_cast<std::size_t>(length));
    getLog(object, length, nullptr, log.data());
    while (!log.empty() && log.back() == '\0') log.pop_back();
    return std::string(log.begin(), log.end());
}

void applyPolicy(const GlBuildPolicy& policy, GlBuildStep step, const GlBuildLog& log) {
    // A stage that compiled but left a warning fails under statusAndEmptyLog and passes under
    // status.
    const bool failed =
        !log.succeeded || (policy.check == GlBuildCheck::statusAndEmptyLog && !log.text.empty());
    if (!failed) return;
    if (policy.fail != nullptr) policy.fail(step, log);
    throw Error(log.text.empty() ? "An OpenGL program failed to build and the driver gave no reason"
                                 : log.text);
}

}  // namespace

// Delegating to the empty program first makes the object whole before the
// build starts, so a policy that throws still has the destructor release
// the stages.
GlProgram::GlProgram(const char* vertexSource, const char* fragmentSource, const GlBuildPolicy& policy)
    : GlProgram() {
    // Linking attaches both stage names, so it has to follow the two compiles.
    applyPolicy(policy, GlBuildStep::vertexStage, compileStage(GL_VERTEX_SHADER, vertexSource));
    applyPolicy(policy, GlBuildStep::fragmentStage, compileStage(GL_FRAGMENT_SHADER, fragmentSource));
    applyPolicy(policy, GlBuildStep::link, link());
}

GlProgram::~GlProgram() { release(); }

// Zeroing the three names in the source leaves its destructor nothing to delete.
GlProgram::GlProgram(GlProgram&& other) noexcept
    : program_(std::exchange(other.program_, 0)),
      vertexShader_(std::exchange(other.vertexShader_, 0)),
      fragmentShader_(std::exchange(other.fragmentShader_, 0)) {}

GlProgram& GlProgram::operator=(GlProgram&& other) noexcept {
    if (this != &other) {
        release();
        program_ = std::exchange(other.program_, 0);
        vertexShader_ = std::exchange(other.vertexShader_, 0);
        fragmentShader_ = std::exchange(other.fragmentShader_, 0);
    }
    return *this;
}

GlBuildLog GlProgram::compileStage(GLenum kind, const char* source) {
    const GlApi& api = gl();
    // The reference is to the member itself, so the new name is recorded before anything can throw
    // and release can still find it.
    GLuint& stage = kind == GL_VERTEX_SHADER ? vertexShader_ : fragmentShader_;
    if (stage != 0) api.glDeleteShader(stage);
    stage = api.glCreateShader(kind);
    // The null length array tells OpenGL that the source ends at its NUL.
    api.glShaderSource(stage, 1, &source, nullptr);
    api.glCompileShader(stage);
    GLint compiled = GL_FALSE;
    api.glGetShaderiv(stage, GL_COMPILE_STATUS, &compiled);
    // The log is read after a success too, since the policy may reject warnings.
    return GlBuildLog{compiled != GL_FALSE, infoLog(stage, api.glGetShaderiv, api.glGetShaderInfoLog)};
}

GlBuildLog GlProgram::link() {
    const GlApi& api = gl();
    if (program_ == 0) program_ = api.glCreateProgram();
    api.glAttachShader(program_, vertexShader_);
    api.glAttachShader(program_, fragmentShader_);
    api.glLinkProgram(program_);
    GLint linked = GL_FALSE;
    api.glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    return GlBuildLog{linked != GL_FALSE, infoLog(program_, api.glGetProgramiv, api.glGetProgramInfoLog)};
}

void GlProgram::release() noexcept {
    // Objects that outlive the GL library have nothing left to delete.
    if ((program_ == 0 && vertexShader_ == 0 && fragmentShader_ == 0) || !glLoaded()) return;
    const GlApi& api = gl();
    if (program_ != 0) {
        // OpenGL only marks a shader for deletion while it is attached to a program, so the stages
        // are detached before they are deleted.
        if (vertexShader_ != 0) api.glDetachShader(program_, vertexShader_);
        if (fragmentShader_ != 0) api.glDetachShader(program_, fragmentShader_);
        api.glDeleteProgram(program_);
    }
    if (fragmentShader_ != 0) api.glDeleteShader(fragmentShader_);
    if (vertexShader_ != 0) api.glDeleteShader(vertexShader_);
    // With the names back at zero, a second call returns at the first test, as when the destructor
    // follows an explicit release.
    program_ = 0;
    fragmentShader_ = 0;
    vertexShader_ = 0;
}

void GlProgram::use() const { gl().glUseProgram(program_); }

GLint GlProgram::getUniformLocation(const std::string& name) const {
    return gl().glGetUniformLocation(program_, name.c_str());
}

// OpenGL has no uniform call for bool; a GLSL bool is set through the integer one.
void GlProgram::setUniform(GLint location, bool value) const { gl().glUniform1i(location, value ? 1 : 0); }

void GlProgram::setUniform(GLint location, int value) const { gl().glUniform1i(location, value); }

void GlProgram::setUniform(GLint location, float value) const { gl().glUniform1f(location, value); }

void GlProgram::setUniform(GLint location, const omath::vec2& value) const {
    gl().glUniform2f(location, value.x(), value.y());
}

void GlProgram::setUniform(GLint location, const omath::vec3& value) const {
    gl().glUniform3f(location, value.x(), value.y(), value.z());
}

void GlProgram::setUniform(GLint location, const omath::vec4& value) const {
    gl().glUniform4f(location, value.x(), value.y(), value.z(), value.w());
}

void GlProgram::setUniform(GLint location, const omath::mat4& value) const {
    // The 1 counts matrices, not floats: sixteen floats are read from `elements`.
    gl().glUniformMatrix4fv(location, 1, GL_TRUE, value.elements);
}

}  // namespace platform
