// An OpenGL program and its two stages, owned together: building them from
// GLSL text, using the program, finding and setting its uniforms. Whoever
// builds one passes the failure policy: which driver reports fail a step and
// what a failure does; this layer only compiles, links and reports. Needs a
// current GL context. Depends on omath and the GL entry points.
#pragma once

#include <string>

#include "omath/linalg.hpp"
#include "platform/gl.hpp"

namespace platform {

// What the driver reported for one compile or link.
struct GlBuildLog {
    bool succeeded = false;
    // Without the terminating NUL the driver counts in the log's length.
    std::string text;
};

// The steps of a build, in the order they run.
enum class GlBuildStep { vertexStage, fragmentStage, link };

enum class GlBuildCheck {
    // A step fails only when the driver reports a failed status; a warning passes.
    status,
    // A step passes only with a successful status and an empty log.
    statusAndEmptyLog,
};

struct GlBuildPolicy {
    GlBuildCheck check = GlBuildCheck::status;
    // Called for the first step that fails the check; throws or ends the
    // process. Without one, or should it return, the build raises
    // platform::Error with the step's log.
    void (*fail)(GlBuildStep step, const GlBuildLog& log) = nullptr;
};

class GlProgram {
  public:
    // Holds no program until one is moved in.
    GlProgram() = default;
    // Compiles the vertex stage, then the fragment stage, then links,
    // stopping at the first step that fails the policy's check. Whatever
    // was made by then is released.
    GlProgram(const char* vertexSource, const char* fragmentSource, const GlBuildPolicy& policy);
    ~GlProgram();
    GlProgram(GlProgram&& other) noexcept;
    GlProgram& operator=(GlProgram&& other) noexcept;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    // Deletes the program and its stages; the object is empty afterwards.
    void release() noexcept;

    void use() const;
    // -1 when the program has no such active uniform; the setters ignore -1.
    [[nodiscard]] GLint getUniformLocation(const std::string& name) const;

    // Setters act on the program that is current, not necessarily this one.
    void setUniform(GLint location, bool value) const;
    void setUniform(GLint location, int value) const;
    void setUniform(GLint location, float value) const;
    void setUniform(GLint location, const omath::vec2& value) const;
    void setUniform(GLint location, const omath::vec3& value) const;
    void setUniform(GLint location, const omath::vec4& value) const;
    // Uploaded transposed: omath matrices are row-major, GLSL's column-major.
    void setUniform(GLint location, const omath::mat4& value) const;

    GLuint program() const noexcept { return program_; }

  private:
    // Compiles the vertex or fragment stage. The stage is kept, whether it
    // compiled or not, until release.
    [[nodiscard]] GlBuildLog compileStage(GLenum kind, const char* source);
    // Creates the program from the stages compiled so far and links it.
    [[nodiscard]] GlBuildLog link();

    GLuint program_ = 0;
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
};

}  // namespace platform
