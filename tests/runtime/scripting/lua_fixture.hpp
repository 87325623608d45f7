// Helpers for tests that drive the real Lua library: running a chunk and
// reading globals back, and a fresh scripting host over content packages
// written by the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/pak/package.hpp"
#include "platform/lua.hpp"
#include "runtime/elements/character.hpp"
#include "runtime/ingame.hpp"
#include "runtime/scripting/api.hpp"
#include "runtime/scripting/scripting.hpp"
#include "support/capture.hpp"
#include "support/packages.hpp"
#include "support/scratch.hpp"

namespace lua_testing {

// The value's text as Lua's concatenation would write it, or its kind.
inline std::string textAt(lua_State* state, int index) {
    const platform::LuaApi& lua = platform::lua();
    switch (lua.lua_type(state, index)) {
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return lua.lua_toboolean(state, index) != 0 ? "true" : "false";
        case LUA_TNUMBER:
        case LUA_TSTRING: {
            lua.lua_pushvalue(state, index);
            std::size_t length = 0;
            const char* text = lua.lua_tolstring(state, -1, &length);
            std::string copy(text, length);
            platform::luaPop(state, 1);
            return copy;
        }
        default: return lua.lua_typename(state, lua.lua_type(state, index));
    }
}

// Runs code as a chunk on state; the error's text, or "" when it ran.
inline std::string errorOf(lua_State* state, std::string_view code) {
    if (platform::luaLoadBuffer(state, code.data(), code.size(), "=test") != LUA_OK ||
        platform::luaPCall(state, 0, 0, 0) != LUA_OK) {
        std::string message = textAt(state, -1);
        platform::luaPop(state, 1);
        return message.empty() ? "(empty error)" : message;
    }
    return "";
}

inline std::string global(lua_State* state, const char* name) {
    platform::lua().lua_getglobal(state, name);
    std::string text = textAt(state, -1);
    platform::luaPop(state, 1);
    return text;
}

inline const std::string noDebugSuffix =
    "\n[Could not produce traceback: `debug` does not exist in _G table]";

using support::Captured;
using support::captureOutput;

// A fresh scripting host with a new dialogue, no characters, no sounds or
// music, and content packages made of the given scripts.
class ScriptingTest : public testing::Test {
  protected:
    void SetUp() override {
        engine::unloadPaks();
        runtime::resetDialogue();
        runtime::scripting::initScripting();
    }
    void TearDown() override {
        runtime::scripting::closeScripting();
        runtime::forgetCharacters();
        engine::unloadPaks();
    }

    void useContent(const std::vector<support::StoredFile>& files) {
        engine::unloadPaks();
        support::writePackage(scratch / "plpak" / "game.pak", files, scratch / "sources");
        captureOutput([&] { engine::loadPaks(scratch.path()); });
    }

    lua_State* state() { return runtime::scripting::mainLuaState(); }
    std::string run(std::string_view code) { return errorOf(state(), code); }
    std::string global(const char* name) { return lua_testing::global(state(), name); }

    support::ScratchDirectory scratch;
};

}  // namespace lua_testing
