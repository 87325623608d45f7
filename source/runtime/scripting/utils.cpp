/*
 * Lets C++ bodies that throw and own objects serve as Lua C functions. A trampoline calls the body
 * through runBody, which turns its result or exception into a plain Completion; only after the
 * body's frames are gone does it return, yield or raise the error, because Lua may leave by a long
 * jump that runs no destructors. The argument readers throw RuntimeError on a mismatch, and that
 * takes the same path to the script, with the text carried in failureMessage.
 */
#include "runtime/scripting/utils.hpp"

#include <cmath>
#include <exception>

#include "platform/format.hpp"
#include "runtime/error.hpp"

namespace runtime::scripting {

namespace {

using platform::luaPop;

// The message of the last failed body, read by its trampoline right after
// the body's frames are gone.
std::string failureMessage;

// Copying the message can itself run out of memory. As an exception leaving a noexcept function
// ends the program, the message is dropped and the script gets an error without its text.
void storeFailure(const char* message) noexcept {
    try {
        failureMessage.assign(message);
    } catch (...) {
        failureMessage.clear();
    }
}

enum class Outcome { returned, yielded, failed };

// Holds only plain values, so a long jump out of runTrampoline skips no destructor.
struct Completion {
    Outcome outcome = Outcome::returned;
    int results = 0;
};

// No exception may pass this point into Lua's own frames. For example, define returns values(1),
// which becomes {returned, 1} and tells Lua to take one value from the top of the stack.
Completion runBody(lua_State* state, ScriptBody body) noexcept {
    try {
        const ScriptResult result = body(state);
        return {result.yields ? Outcome::yielded : Outcome::returned, result.results};
    } catch (const std::exception& failure) {
        storeFailure(failure.what());
    } catch (...) {
        storeFailure("A script function failed with an unknown exception");
    }
    return {Outcome::failed, 0};
}

constexpr const char* noDebugTable = "\n[Could not produce traceback: `debug` does not exist in _G table]";
constexpr const char* noTracebackFunction =
    "\n[Could not produce traceback: `traceback` does not exist in `debug` table]";

// Raises the stored message as a Lua error, with a script-made
// debug.traceback's result when there is one. No C++ object lives here.
[[nodiscard]] int raiseFailure(lua_State* state) {
    // The state is opened without standard libraries, so unless a script made its own debug table,
    // the first branch is taken and the note is joined to the message.
    const platform::LuaApi& lua = platform::lua();
    lua.lua_pushlstring(state, failureMessage.data(), failureMessage.size());
    lua.lua_getglobal(state, "debug");
    if (lua.lua_type(state, -1) != LUA_TTABLE) {
        luaPop(state, 1);
        lua.lua_pushstring(state, noDebugTable);
        lua.lua_concat(state, 2);
        return lua.lua_error(state);
    }
    lua.lua_getfield(state, -1, "traceback");
    if (lua.lua_type(state, -1) != LUA_TFUNCTION) {
        // Removes the value that is not a function and the debug table, leaving the message on top
        // for the concat.
        luaPop(state, 2);
        lua.lua_pushstring(state, noTracebackFunction);
        lua.lua_concat(state, 2);
        return lua.lua_error(state);
    }
    // The stack now ends in message, debug, traceback, so -3 is the message. The call is
    // traceback(message, 2), and its single result becomes the error value.
    lua.lua_pushvalue(state, -3);
    lua.lua_pushnumber(state, 2);
    platform::luaCall(state, 2, 1);
    return lua.lua_error(state);
}

int closureTrampoline(lua_State* state) {
    // Upvalue 1 is the light userdata that pushScriptFunction stored; the two casts must stay a
    // matching pair.
    const auto body =
        reinterpret_cast<ScriptBody>(platform::lua().lua_touserdata(state, lua_upvalueindex(1)));
    return detail::runTrampoline(state, body);
}

// The index is printed as the caller gave it, so a bad character name is reported at index -1. A
// text where a number belongs at index 2 reads "Expected value at stack index 2 to be of type
// number but it is text".
[[noreturn]] void refuseKind(lua_State* state, int index, const char* expected) {
    throw RuntimeError(platform::format("Expected value at stack index %s to be of type %s but it is %s",
                                        index, expected, kindName(platform::lua().lua_type(state, index))));
}

// Compares the exact type, without Lua's own conversions: the string "5" is refused as a number.
void expectKind(lua_State* state, int index, int luaType) {
    if (platform::lua().lua_type(state, index) != luaType) {
        refuseKind(state, index, kindName(luaType));
    }
}

}  // namespace

int detail::runTrampoline(lua_State* state, ScriptBody body) {
    const Completion completion = runBody(state, body);
    switch (completion.outcome) {
        case Outcome::returned: return completion.results;
        // Must be the return expression, since the yield may not come back here.
        case Outcome::yielded: return platform::luaYield(state, 0);
        case Outcome::failed: break;
    }
    return raiseFailure(state);
}

void pushScriptFunction(lua_State* state, ScriptBody body) {
    const platform::LuaApi& lua = platform::lua();
    lua.lua_pushlightuserdata(state, reinterpret_cast<void*>(body));
    lua.lua_pushcclosure(state, closureTrampoline, 1);
}

// The default also names a missing argument, a coroutine and a full userdata "nil".
const char* kindName(int luaType) {
    switch (luaType) {
        case LUA_TBOOLEAN: return "boolean";
        case LUA_TNUMBER: return "number";
        case LUA_TSTRING: return "text";
        case LUA_TTABLE: return "table";
        case LUA_TFUNCTION: return "func";
        case LUA_TLIGHTUSERDATA: return "userData";
        default: return "nil";
    }
}

// An explicit nil counts as an argument, so think(nil) passes and think() does not.
void expectArgumentCount(lua_State* state, int expected) {
    const int given = platform::lua().lua_gettop(state);
    if (given != expected) {
        throw RuntimeError(platform::format("Expected exactly %s args, but was given %s.", expected, given));
    }
}

std::string textArgument(lua_State* state, int index) {
    const platform::LuaApi& lua = platform::lua();
    const int type = lua.lua_type(state, index);
    if (type == LUA_TNIL) return {};
    // Refused before lua_tolstring, which would turn a number on the stack into a string in place.
    if (type != LUA_TSTRING) refuseKind(state, index, kindName(LUA_TSTRING));
    std::size_t length = 0;
    const char* bytes = lua.lua_tolstring(state, index, &length);
    return std::string(bytes, length);
}

double numberArgument(lua_State* state, int index) {
    expectKind(state, index, LUA_TNUMBER);
    return platform::luaToNumber(state, index);
}

float floatArgument(lua_State* state, int index) { return static_cast<float>(numberArgument(state, index)); }

std::int32_t integerArgument(lua_State* state, int index) {
    return toInteger32(numberArgument(state, index));
}

bool booleanArgument(lua_State* state, int index) {
    expectKind(state, index, LUA_TBOOLEAN);
    return platform::lua().lua_toboolean(state, index) != 0;
}

void expectTableArgument(lua_State* state, int index) { expectKind(state, index, LUA_TTABLE); }

std::vector<std::string> textListArgument(lua_State* state, int index) {
    const platform::LuaApi& lua = platform::lua();
    if (lua.lua_type(state, index) == LUA_TNIL) return {};
    expectTableArgument(state, index);
    // A negative index would shift with the pushes below, so it is made absolute: -1 with three
    // values on the stack gives 3 - 1 + 1 = 3.
    const int table = index > 0 ? index : lua.lua_gettop(state) + index + 1;
    // The raw length of a table with holes may be any of its borders, one far
    // past the entries it holds: the list takes at most twice as many
    // positions as there are entries, which keeps every hole a real list has.
    std::size_t held = 0;
    lua.lua_pushnil(state);
    while (lua.lua_next(state, table) != 0) {
        // One key that is not a number, such as a named field, rejects the whole list.
        expectKind(state, -2, LUA_TNUMBER);
        ++held;
        luaPop(state, 1);
    }
    // For {"a", nil, "c"} with a raw length of 3, two entries are held, min(3, 4) gives three
    // positions, and the hole stays as "".
    std::vector<std::string> entries(std::min<std::size_t>(lua.lua_rawlen(state, table), 2 * held));
    const auto count = static_cast<double>(entries.size());
    lua.lua_pushnil(state);
    while (lua.lua_next(state, table) != 0) {
        const double key = platform::luaToNumber(state, -2);
        // Keys such as 0, 1.5 or one past the count are skipped without an error. Traversal has no
        // fixed order, so each text is placed by its key.
        if (key >= 1 && key <= count && std::floor(key) == key) {
            entries[static_cast<std::size_t>(key) - 1] = textArgument(state, -1);
        }
        // Pops the value but keeps the key, which lua_next needs to go on.
        luaPop(state, 1);
    }
    return entries;
}

std::int32_t toInteger32(double value) {
    // Must be tested by itself, as NaN passes both comparisons below. All three tests come before
    // the cast, which is undefined for a value out of range; within range it cuts toward zero, so
    // -1.9 gives -1.
    if (std::isnan(value)) throw RuntimeError("Input was NaN");
    if (value < -2147483648.0) throw RuntimeError("Conversion negative overflow");
    if (value > 2147483647.0) throw RuntimeError("Conversion positive overflow");
    return static_cast<std::int32_t>(value);
}

}  // namespace runtime::scripting
