/*
 * Keeps the single FreeType function table in a file-local loader; the public functions load it,
 * test it and hand it out.
 */
#include "platform/freetype.hpp"

namespace platform {

namespace {

ApiLoader<FreeTypeApi> loader;

// Expands the function list from the header, so each listed name is bound here without further
// code.
bool bindAll(FreeTypeApi& table, const SymbolLookup& lookup) {
    PLATFORM_FREETYPE_FUNCTIONS(PLATFORM_BIND_FUNCTION)
    return true;
}

}  // namespace

std::span<const std::string> freeTypeLibraryNames() {
#ifdef _WIN32
    static const std::string names[] = {"freetype.dll", "libfreetype.dll", "libfreetype-6.dll"};
#else
    static const std::string names[] = {"libfreetype.so.6"};
#endif
    return names;
}

LoadResult loadFreeType() { return loader.load(freeTypeLibraryNames(), bindAll); }
bool freeTypeLoaded() { return loader.loaded(); }
const FreeTypeApi& ft() { return loader.api(); }

}  // namespace platform
