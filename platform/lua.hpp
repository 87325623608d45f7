// Lua 5.2 (its C build), loaded at run time: the function table of the
// scripting host, and inline forms of the Lua API macros that call through it.
// The header's macros that expand to calls of library functions (lua_pop,
// lua_pcall, lua_tostring, ...) would need the library linked, so they are
// never used; the helpers below take their place.
#pragma once

#include <lua.hpp>

#include "platform/library.hpp"

namespace platform {

// lua_tounsignedx exists only in 5.2 (5.1 lacks it and 5.3 turned it into a
// macro), so binding it refuses the neighbouring versions before lua_version
// is called with 5.2's signature.
#define PLATFORM_LUA_FUNCTIONS(X) \
    X(luaL_newstate)              \
    X(lua_close)                  \
    X(lua_version)                \
    X(lua_tounsignedx)            \
    X(lua_newthread)              \
    X(lua_resume)                 \
    X(lua_status)                 \
    X(lua_getstack)               \
    X(lua_getinfo)                \
    X(lua_yieldk)                 \
    X(lua_callk)                  \
    X(lua_pcallk)                 \
    X(lua_error)                  \
    X(lua_gc)                     \
    X(lua_gettop)                 \
    X(lua_settop)                 \
    X(lua_checkstack)             \
    X(lua_pushvalue)              \
    X(lua_type)                   \
    X(lua_typename)               \
    X(lua_tonumberx)              \
    X(lua_tointegerx)             \
    X(lua_toboolean)              \
    X(lua_tolstring)              \
    X(lua_rawlen)                 \
    X(lua_touserdata)             \
    X(lua_pushnil)                \
    X(lua_pushnumber)             \
    X(lua_pushlstring)            \
    X(lua_pushstring)             \
    X(lua_pushcclosure)           \
    X(lua_pushboolean)            \
    X(lua_pushlightuserdata)      \
    X(lua_concat)                 \
    X(lua_getglobal)              \
    X(lua_setglobal)              \
    X(lua_getfield)               \
    X(lua_setfield)               \
    X(lua_rawget)                 \
    X(lua_rawgeti)                \
    X(lua_createtable)            \
    X(lua_setmetatable)           \
    X(lua_getmetatable)           \
    X(lua_next)                   \
    X(luaL_loadbufferx)           \
    X(luaL_ref)                   \
    X(luaL_unref)

struct LuaApi {
    PLATFORM_LUA_FUNCTIONS(PLATFORM_DECLARE_FUNCTION)
};

std::span<const std::string> luaLibraryNames();

// Loads Lua once; later calls return the first outcome. A library whose
// functions all bind but that reports another version is a bad library.
LoadResult loadLua();
bool luaLoaded();
// The bound functions; only valid after a successful loadLua().
const LuaApi& lua();

inline void luaPop(lua_State* state, int count) { lua().lua_settop(state, -count - 1); }

inline void luaNewTable(lua_State* state) { lua().lua_createtable(state, 0, 0); }

inline void luaCall(lua_State* state, int arguments, int results) {
    lua().lua_callk(state, arguments, results, 0, nullptr);
}

[[nodiscard]] inline int luaPCall(lua_State* state, int arguments, int results, int handler) {
    return lua().lua_pcallk(state, arguments, results, handler, 0, nullptr);
}

// Only valid as the return expression of a C function (it does not return
// when the yield succeeds, and raises a Lua error when it cannot yield).
[[nodiscard]] inline int luaYield(lua_State* state, int results) {
    return lua().lua_yieldk(state, results, 0, nullptr);
}

inline lua_Number luaToNumber(lua_State* state, int index) {
    return lua().lua_tonumberx(state, index, nullptr);
}

inline const char* luaToString(lua_State* state, int index) {
    return lua().lua_tolstring(state, index, nullptr);
}

[[nodiscard]] inline int luaLoadBuffer(lua_State* state, const char* text, std::size_t size,
                                       const char* name) {
    return lua().luaL_loadbufferx(state, text, size, name, nullptr);
}

}  // namespace platform
