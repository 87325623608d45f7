// The puppet library's OpenGL programs: the Shader class (compile and link,
// use, uniform lookup, uniform setters) and the GLSL 330 sources of the
// renderer's programs. A stage or a program whose status reports failure
// raises ombrel::Error with the driver's log; a successful build whose log
// holds warnings passes. Needs a current GL context. Depends on platform and
// omath.
#pragma once

#include <string>

#include "omath/linalg.hpp"
#include "platform/gl.hpp"

namespace ombrel {

// Vertex stages. Parts: positions (location 0) minus "offset" plus the
// deformation (location 2), texture coordinates at location 1. Masks: the
// rest positions only. Composites: a quad already in clip space. Debug: three
// floats per vertex. Scene: the presentation quad.
extern const char* const partVertexSource;
extern const char* const maskVertexSource;
extern const char* const compositeVertexSource;
extern const char* const debugVertexSource;
extern const char* const sceneVertexSource;

// Fragment stages. Samplers read "albedo" (or "tex", "fbo") from unit 0,
// "emissive" from unit 1 and "bumpmap" from unit 2. Colours are premultiplied
// by alpha; "multColor" multiplies and "screenColor" screens them.
extern const char* const partFragmentSource;
// The albedo output alone, declared for every advanced blend equation when
// the compiler offers GL_KHR_blend_equation_advanced.
extern const char* const partStage1FragmentSource;
// Emissive (location 1) and bump (location 2) outputs alone.
extern const char* const partStage2FragmentSource;
// Discards texels whose alpha is at most "threshold".
extern const char* const partMaskFragmentSource;
extern const char* const maskFragmentSource;
extern const char* const compositeFragmentSource;
extern const char* const compositeMaskFragmentSource;
extern const char* const debugLineFragmentSource;
extern const char* const debugPointFragmentSource;
extern const char* const sceneFragmentSource;

class Shader {
public:
    Shader(const char* vertexSource, const char* fragmentSource);
    ~Shader();
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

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
    void release() noexcept;

    GLuint program_ = 0;
    GLuint fragmentShader_ = 0;
    GLuint vertexShader_ = 0;
};

}  // namespace ombrel
