// SDL functions only tests call, bound from the SDL library the engine has
// loaded: virtual joysticks (SDL 2.24) stand in for plugged-in controllers,
// and the window flags show what a window really is. The engine's own table
// leaves them out, so the program keeps running on an older SDL.
#pragma once

#include <stdexcept>

#include "platform/sdl.hpp"

namespace testing_support {

#define TESTING_SDL_FUNCTIONS(X)       \
    X(SDL_GetWindowFlags)              \
    X(SDL_JoystickAttachVirtualEx)     \
    X(SDL_JoystickDetachVirtual)       \
    X(SDL_NumJoysticks)                \
    X(SDL_JoystickGetDeviceInstanceID) \
    X(SDL_JoystickFromInstanceID)      \
    X(SDL_JoystickSetVirtualButton)    \
    X(SDL_JoystickSetVirtualAxis)

struct SdlTestApi {
    TESTING_SDL_FUNCTIONS(PLATFORM_DECLARE_FUNCTION)
};

// Needs platform::loadSdl() to have succeeded.
inline const SdlTestApi& sdlTestApi() {
    static platform::ApiLoader<SdlTestApi> loader;
    const auto bindAll = [](SdlTestApi& table, const platform::SymbolLookup& lookup) {
        TESTING_SDL_FUNCTIONS(PLATFORM_BIND_FUNCTION)
        return true;
    };
    if (loader.load(platform::sdlLibraryNames(), bindAll) != platform::LoadResult::loaded) {
        throw std::runtime_error("SDL lacks the functions the tests need (SDL 2.24 or later has them)");
    }
    return loader.api();
}

}  // namespace testing_support
