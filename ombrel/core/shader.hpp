// The puppet library's OpenGL programs: the Shader class (its failure
// policy; building, use and uniforms come from platform::GlProgram) and the
// GLSL 330 sources of the renderer's programs. A stage or a program whose
// status reports failure raises ombrel::Error with the driver's log; a
// successful build whose log holds warnings passes. Needs a current GL
// context. Depends on platform and omath.
#pragma once

#include "platform/gl_program.hpp"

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

class Shader : public platform::GlProgram {
  public:
    Shader(const char* vertexSource, const char* fragmentSource);
};

}  // namespace ombrel
