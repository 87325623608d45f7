// SDL2, loaded at run time: the function table the engine calls through.
#pragma once

#include <SDL.h>

#include "platform/library.hpp"

namespace platform {

// The one list of SDL functions in the table; X decides what each name turns into. Expanded with
// PLATFORM_BIND_FUNCTION, the first name the library lacks makes the binder return false, which
// loadLibrary reports as badLibrary without trying further candidates. A name added here is
// therefore a requirement on the library, not an option. SDL_free is in the list because the text
// SDL_GetClipboardText returns has to be released with it.
#define PLATFORM_SDL_FUNCTIONS(X)    \
    X(SDL_Init)                      \
    X(SDL_Quit)                      \
    X(SDL_SetHint)                   \
    X(SDL_GetError)                  \
    X(SDL_free)                      \
    X(SDL_GL_LoadLibrary)            \
    X(SDL_GL_SetAttribute)           \
    X(SDL_GL_GetAttribute)           \
    X(SDL_GL_CreateContext)          \
    X(SDL_GL_DeleteContext)          \
    X(SDL_GL_MakeCurrent)            \
    X(SDL_GL_GetCurrentContext)      \
    X(SDL_GL_GetProcAddress)         \
    X(SDL_GL_GetDrawableSize)        \
    X(SDL_GL_SwapWindow)             \
    X(SDL_GL_SetSwapInterval)        \
    X(SDL_CreateWindow)              \
    X(SDL_DestroyWindow)             \
    X(SDL_GetWindowID)               \
    X(SDL_HideWindow)                \
    X(SDL_ShowWindow)                \
    X(SDL_SetWindowTitle)            \
    X(SDL_SetWindowSize)             \
    X(SDL_GetWindowSize)             \
    X(SDL_SetWindowFullscreen)       \
    X(SDL_PumpEvents)                \
    X(SDL_PollEvent)                 \
    X(SDL_PushEvent)                 \
    X(SDL_GetPerformanceCounter)     \
    X(SDL_GetPerformanceFrequency)   \
    X(SDL_GetKeyboardState)          \
    X(SDL_IsGameController)          \
    X(SDL_GameControllerOpen)        \
    X(SDL_GameControllerClose)       \
    X(SDL_GameControllerGetAttached) \
    X(SDL_GameControllerGetType)     \
    X(SDL_GameControllerGetButton)   \
    X(SDL_GameControllerGetAxis)     \
    X(SDL_GameControllerRumble)      \
    X(SDL_GameControllerGetJoystick) \
    X(SDL_JoystickInstanceID)        \
    X(SDL_StartTextInput)            \
    X(SDL_StopTextInput)             \
    X(SDL_SetClipboardText)          \
    X(SDL_HasClipboardText)          \
    X(SDL_GetClipboardText)

// Each name becomes a pointer of the same name: X(SDL_Quit) gives decltype(&::SDL_Quit) SDL_Quit =
// nullptr. The type comes from SDL's header, so it follows the declaration there, and the leading
// :: picks the global function rather than the member being declared.
struct SdlApi {
    PLATFORM_SDL_FUNCTIONS(PLATFORM_DECLARE_FUNCTION)
};

// The file names tried for SDL2, in order.
std::span<const std::string> sdlLibraryNames();

// Loads SDL2 once; later calls return the first outcome.
LoadResult loadSdl();
bool sdlLoaded();
// The bound functions; only valid after a successful loadSdl().
const SdlApi& sdl();

}  // namespace platform
