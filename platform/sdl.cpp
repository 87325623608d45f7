/*
 * Holds the one SDL2 function table of the process: the first load opens the library and binds the
 * listed functions, and the accessors read that loader's outcome and table.
 */
#include "platform/sdl.hpp"

namespace platform {

namespace {

ApiLoader<SdlApi> loader;

bool bindAll(SdlApi& table, const SymbolLookup& lookup) {
    PLATFORM_SDL_FUNCTIONS(PLATFORM_BIND_FUNCTION)
    return true;
}

}  // namespace

std::span<const std::string> sdlLibraryNames() {
#ifdef _WIN32
    static const std::string names[] = {"SDL2.dll"};
#else
    static const std::string names[] = {"libSDL2-2.0.so.0"};
#endif
    return names;
}

LoadResult loadSdl() { return loader.load(sdlLibraryNames(), bindAll); }
bool sdlLoaded() { return loader.loaded(); }
const SdlApi& sdl() { return loader.api(); }

}  // namespace platform
