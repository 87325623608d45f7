// The binding layer between native functions and Lua: argument checks and
// conversions, the plain C functions that carry a C++ body into Lua, and the
// rule by which a body's failure reaches the script. Rests on the Lua function
// table of platform/lua.hpp and the engine's logger.
//
// Lua raises errors and yields by longjmp, which would skip C++ destructors.
// So a body never raises or yields itself: it runs inside a trampoline that
// catches its exceptions, keeps the message in a buffer of this module and,
// once the body's frames are gone, raises the Lua error or yields.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.hpp"
#include "platform/lua.hpp"

namespace runtime::scripting {

// What a body asks of its trampoline once it has returned.
struct [[nodiscard]] ScriptResult {
    int results = 0;      // values the body left on top of the stack
    bool yields = false;  // suspend the calling coroutine with no values

    static constexpr ScriptResult none() { return {}; }
    static constexpr ScriptResult values(int count) { return {count, false}; }
    // The values of the resume that continues the coroutine become the
    // results of the call.
    static constexpr ScriptResult suspend() { return {0, true}; }
};

// A script function's C++ body. It may throw; it must not call lua_error or
// lua_yieldk.
using ScriptBody = ScriptResult (*)(lua_State* state);

// Pushes a C closure that runs body (carried as its one upvalue).
void pushScriptFunction(lua_State* state, ScriptBody body);

namespace detail {
[[nodiscard]] int runTrampoline(lua_State* state, ScriptBody body);
}

// A plain C function without upvalues for a body known at compile time.
template <ScriptBody body>
int plainScriptFunction(lua_State* state) {
    return detail::runTrampoline(state, body);
}

// "nil", "boolean", "number", "text", "table", "func", "userData"; a full
// userdata or a thread (or no value) reads "nil".
const char* kindName(int luaType);

// Each check throws a RuntimeError with the message scripts see.
void expectArgumentCount(lua_State* state, int expected);
// A string's bytes; nil is the empty text. Numbers are not converted.
std::string textArgument(lua_State* state, int index);
double numberArgument(lua_State* state, int index);
float floatArgument(lua_State* state, int index);
// Truncated toward zero, refused outside the 32-bit signed range.
std::int32_t integerArgument(lua_State* state, int index);
bool booleanArgument(lua_State* state, int index);
void expectTableArgument(lua_State* state, int index);
// nil is the empty list; otherwise a table of raw length n gives n entries,
// entry k being the text under key k. Keys that are numbers but not whole
// numbers in 1..n are ignored (Lua's length counts only the sequence); holes
// inside 1..n stay empty texts. A key that is not a number is refused.
std::vector<std::string> textListArgument(lua_State* state, int index);

std::int32_t toInteger32(double value);

// Runs work; an exception it throws is logged at level error under tag and
// goes no further. Returns whether work completed.
template <class Work>
bool runLogged(std::string_view tag, Work&& work) {
    try {
        work();
        return true;
    } catch (const std::exception& failure) {
        engine::logger().error(tag, "%s", failure.what());
        return false;
    }
}

// The same, the logged message being "subject: <exception's message>".
template <class Work>
bool runLogged(std::string_view tag, std::string_view subject, Work&& work) {
    try {
        work();
        return true;
    } catch (const std::exception& failure) {
        engine::logger().error(tag, "%s: %s", subject, failure.what());
        return false;
    }
}

}  // namespace runtime::scripting
