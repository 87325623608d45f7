// An OpenGL program compiled and linked from two embedded GLSL sources, with
// uniform lookup and setters. Any text the driver leaves in a compile or link
// log, a warning included, ends the process: the engine's sources are fixed.
#pragma once

#include <string>

#include "omath/linalg.hpp"
#include "platform/gl.hpp"

namespace engine {

// The engine's GLSL 330 sources. Texture coordinates reach the fragment
// stages in texels; every stage samples texture unit 0.
extern const char* const spriteVertexSource;
extern const char* const spriteFragmentSource;
extern const char* const glyphFragmentSource;
extern const char* const particleVertexSource;
extern const char* const particleFragmentSource;

class Shader {
public:
    Shader(const char* vertexSource, const char* fragmentSource);
    ~Shader();
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    void use() const;
    // -1 when the program has no such uniform; the setters ignore -1.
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

    GLuint program() const { return program_; }

private:
    void release() noexcept;

    GLuint program_ = 0;
    GLuint fragmentShader_ = 0;
    GLuint vertexShader_ = 0;
};

}  // namespace engine
