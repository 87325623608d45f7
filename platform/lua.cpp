/*
 * Keeps the one Lua function table of the process; the accessors read the same loader that the
 * first load fills.
 */
#include "platform/lua.hpp"

namespace platform {

namespace {

ApiLoader<LuaApi> loader;

bool bindAll(LuaApi& table, const SymbolLookup& lookup) {
    // Returns false at the first missing symbol, so the version call below never goes through a
    // null pointer.
    PLATFORM_LUA_FUNCTIONS(PLATFORM_BIND_FUNCTION)
    // Without a state, lua_version answers the library's own version number.
    return *table.lua_version(nullptr) == LUA_VERSION_NUM;
}

}  // namespace

std::span<const std::string> luaLibraryNames() {
#ifdef _WIN32
    static const std::string names[] = {"lua52.dll"};
#else
    static const std::string names[] = {"liblua5.2.so.0"};
#endif
    return names;
}

LoadResult loadLua() { return loader.load(luaLibraryNames(), bindAll); }
bool luaLoaded() { return loader.loaded(); }
const LuaApi& lua() { return loader.api(); }

}  // namespace platform
