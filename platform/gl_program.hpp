// An OpenGL program and its two stages, owned together: building them from
// GLSL text, using the program, finding and setting its uniforms. Whoever
// builds one decides what a driver log means; this layer only reports it.
// Needs a current GL context.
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

class GlProgram {
public:
    GlProgram() = default;
    ~GlProgram();
    GlProgram(GlProgram&& other) noexcept;
    GlProgram& operator=(GlProgram&& other) noexcept;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    // Compiles the vertex or fragment stage. The stage is kept, whether it
    // compiled or not, until release.
    GlBuildLog compileStage(GLenum kind, const char* source);
    // Creates the program from the stages compiled so far and links it.
    GlBuildLog link();
    // Deletes the program and its stages; the object is empty afterwards.
    void release() noexcept;

    void use() const;
    // -1 when the program has no such active uniform; the setters ignore -1.
    GLint getUniformLocation(const std::string& name) const;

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
    GLuint program_ = 0;
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
};

}  // namespace platform
