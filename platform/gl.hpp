// OpenGL, loaded at run time: the library file is opened to prove it is
// there, and the entry points come from the current context.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
// On Windows the header would include <windows.h> (and its near and far
// macros) for the calling convention alone; that convention is the default
// one on x86-64.
#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY
#define PLATFORM_GL_OWN_APIENTRY
#endif
#include <GL/glcorearb.h>
#ifdef PLATFORM_GL_OWN_APIENTRY
#undef APIENTRY
#undef PLATFORM_GL_OWN_APIENTRY
#endif

#include "platform/library.hpp"

namespace platform {

#define PLATFORM_GL_FUNCTIONS(X)  \
    X(glGetError)                 \
    X(glGetString)                \
    X(glGetStringi)               \
    X(glGetIntegerv)              \
    X(glGetFloatv)                \
    X(glGetBooleanv)              \
    X(glIsEnabled)                \
    X(glIsEnabledi)               \
    X(glIsTexture)                \
    X(glIsFramebuffer)            \
    X(glEnable)                   \
    X(glDisable)                  \
    X(glEnablei)                  \
    X(glDisablei)                 \
    X(glViewport)                 \
    X(glScissor)                  \
    X(glClearColor)               \
    X(glClearDepth)               \
    X(glClearStencil)             \
    X(glClear)                    \
    X(glClearBufferfv)            \
    X(glBlendFunc)                \
    X(glBlendFuncSeparate)        \
    X(glBlendEquation)            \
    X(glBlendEquationSeparate)    \
    X(glBlendColor)               \
    X(glDepthFunc)                \
    X(glDepthMask)                \
    X(glColorMask)                \
    X(glCullFace)                 \
    X(glFrontFace)                \
    X(glStencilFunc)              \
    X(glStencilOp)                \
    X(glStencilMask)              \
    X(glLineWidth)                \
    X(glPointSize)                \
    X(glPixelStorei)              \
    X(glReadPixels)               \
    X(glReadBuffer)               \
    X(glDrawBuffer)               \
    X(glDrawBuffers)              \
    X(glFlush)                    \
    X(glFinish)                   \
    X(glGenTextures)              \
    X(glDeleteTextures)           \
    X(glBindTexture)              \
    X(glActiveTexture)            \
    X(glTexImage2D)               \
    X(glTexSubImage2D)            \
    X(glTexParameteri)            \
    X(glTexParameterfv)           \
    X(glGetTexLevelParameteriv)   \
    X(glGetTexParameteriv)        \
    X(glGetTexImage)              \
    X(glGetTexParameterfv)        \
    X(glGenerateMipmap)           \
    X(glGenFramebuffers)          \
    X(glDeleteFramebuffers)       \
    X(glBindFramebuffer)          \
    X(glFramebufferTexture2D)     \
    X(glFramebufferRenderbuffer)  \
    X(glCheckFramebufferStatus)   \
    X(glBlitFramebuffer)          \
    X(glGenRenderbuffers)         \
    X(glDeleteRenderbuffers)      \
    X(glBindRenderbuffer)         \
    X(glRenderbufferStorage)      \
    X(glGenBuffers)               \
    X(glDeleteBuffers)            \
    X(glBindBuffer)               \
    X(glBufferData)               \
    X(glBufferSubData)            \
    X(glGetBufferSubData)         \
    X(glGenVertexArrays)          \
    X(glDeleteVertexArrays)       \
    X(glBindVertexArray)          \
    X(glEnableVertexAttribArray)  \
    X(glDisableVertexAttribArray) \
    X(glVertexAttribPointer)      \
    X(glVertexAttribDivisor)      \
    X(glDrawArrays)               \
    X(glDrawElements)             \
    X(glDrawArraysInstanced)      \
    X(glDrawElementsInstanced)    \
    X(glCreateShader)             \
    X(glDeleteShader)             \
    X(glShaderSource)             \
    X(glCompileShader)            \
    X(glGetShaderiv)              \
    X(glGetShaderInfoLog)         \
    X(glCreateProgram)            \
    X(glDeleteProgram)            \
    X(glAttachShader)             \
    X(glDetachShader)             \
    X(glBindAttribLocation)       \
    X(glBindFragDataLocation)     \
    X(glLinkProgram)              \
    X(glValidateProgram)          \
    X(glGetProgramiv)             \
    X(glGetProgramInfoLog)        \
    X(glUseProgram)               \
    X(glGetUniformLocation)       \
    X(glGetUniformfv)             \
    X(glGetUniformiv)             \
    X(glGetAttribLocation)        \
    X(glUniform1i)                \
    X(glUniform1f)                \
    X(glUniform2f)                \
    X(glUniform3f)                \
    X(glUniform4f)                \
    X(glUniform2fv)               \
    X(glUniform3fv)               \
    X(glUniform4fv)               \
    X(glUniformMatrix3fv)         \
    X(glUniformMatrix4fv)

// Entry points that only some contexts have; left null when absent. A
// windowing layer may hand out an address for a name the context lacks:
// check the version or the extension too (`glOffers`).
#define PLATFORM_GL_OPTIONAL_FUNCTIONS(X) \
    X(glBlendFunci)                       \
    X(glBlendFuncSeparatei)               \
    X(glBlendEquationi)                   \
    X(glBlendEquationSeparatei)           \
    X(glBlendBarrierKHR)                  \
    X(glClearTexImage)

// The table of function pointers that stands in for linking against OpenGL directly. A call is
// written gl().glClear(mask), with the member carrying the function's own name. It is a plain
// copyable value, which lets loadGl fill a temporary and assign it as a whole. Members from the
// optional list need a null test before each use.
struct GlApi {
    PLATFORM_GL_FUNCTIONS(PLATFORM_DECLARE_FUNCTION)
    PLATFORM_GL_OPTIONAL_FUNCTIONS(PLATFORM_DECLARE_FUNCTION)
};

enum class [[nodiscard]] GlLoadResult{loaded, noLibrary, badLibrary, noContext};

// The file names loadGl tries in order, stopping at the first that opens. The span refers to a
// static array, so it stays valid after the call.
std::span<const std::string> glLibraryNames();

// Opens the OpenGL library and binds every entry point through
// `getProcAddress` (the windowing layer's lookup for the current context).
// `hasCurrentContext` tells whether a context is current; without one the
// entry points cannot be resolved.
GlLoadResult loadGl(bool hasCurrentContext, const SymbolLookup& getProcAddress);
// True once any loadGl call has succeeded; a later failed call does not turn it back to false. It
// says nothing about whether a context is current now.
bool glLoaded();
// Refers to one static table, so the reference itself stays valid. A later successful loadGl
// overwrites that table in place: a kept reference sees the new pointers, while pointers copied
// out of it do not.
const GlApi& gl();

// Whether the current context is of at least version major.minor or lists
// the extension (its GL_EXTENSIONS name).
bool glOffers(int major, int minor, const char* extension);

}  // namespace platform
