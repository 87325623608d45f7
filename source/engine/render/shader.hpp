// An OpenGL program compiled and linked from two embedded GLSL sources. A
// failed status, or any text the driver leaves in a compile or link log, a
// warning included, ends the process after one fatal line: the engine's
// sources are fixed. Depends on platform's GL program and the engine's log.
#pragma once

#include "platform/gl_program.hpp"

namespace engine {

// The engine's GLSL 330 sources. Texture coordinates reach the fragment
// stages in texels; every stage samples texture unit 0.
extern const char* const spriteVertexSource;
extern const char* const spriteFragmentSource;
extern const char* const glyphFragmentSource;
extern const char* const particleVertexSource;
extern const char* const particleFragmentSource;

class Shader : public platform::GlProgram {
  public:
    Shader(const char* vertexSource, const char* fragmentSource);
};

}  // namespace engine
