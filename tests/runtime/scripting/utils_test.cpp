/*
 * Checks the layer that turns C++ functions into Lua functions, in a bare Lua state with no
 * scripting host: argument checks and conversions, lists, raised and logged failures, tracebacks
 * and suspension. SetUp registers small bodies as globals; evaluate assigns an expression to the
 * global `result` and gives back its text or the error's, so most tests are tables of expressions
 * and expected texts. luaL_newstate opens no libraries, so `debug` is absent unless a test assigns
 * it, and errors raised by script functions then end in noDebugSuffix.
 */
#include "runtime/scripting/utils.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>

#include "lua_fixture.hpp"
#include "runtime/error.hpp"

namespace {

using lua_testing::noDebugSuffix;
using runtime::scripting::ScriptResult;
namespace scripting = runtime::scripting;

// These overloads let echo push whatever type its reader returns. Passing the length keeps NUL
// bytes inside the text, which the echoText case with \0 relies on.
void push(lua_State* state, const std::string& text) {
    platform::lua().lua_pushlstring(state, text.data(), text.size());
}
void push(lua_State* state, double number) { platform::lua().lua_pushnumber(state, number); }
// Widening to double is exact, so the script sees the value the float reader rounded to: 0.1 comes
// back as 0.10000000149012.
void push(lua_State* state, float number) { push(state, static_cast<double>(number)); }
// Needed for integers: the conversions to double, float and bool rank equally, so without this
// overload the call would be ambiguous.
void push(lua_State* state, std::int32_t number) { push(state, static_cast<double>(number)); }
void push(lua_State* state, bool value) { platform::lua().lua_pushboolean(state, value ? 1 : 0); }

// Returns its one argument as the reader converts it.
template <auto read>
ScriptResult echo(lua_State* state) {
    // The count is checked before the value is read, so echoText() reports 0 arguments instead of
    // a value of the wrong type.
    scripting::expectArgumentCount(state, 1);
    push(state, read(state, 1));
    return ScriptResult::values(1);
}

// Returns no values, so an accepted table shows up in `result` as nil.
ScriptResult takesTable(lua_State* state) {
    scripting::expectArgumentCount(state, 1);
    scripting::expectTableArgument(state, 1);
    return ScriptResult::none();
}

// "count:first|second|..."
ScriptResult joinTexts(lua_State* state) {
    scripting::expectArgumentCount(state, 1);
    const std::vector<std::string> texts = scripting::textListArgument(state, 1);
    // The count in front keeps empty texts apart from no texts: a list of one empty text gives
    // "1:", an empty list "0:".
    std::string joined = std::to_string(texts.size()) + ":";
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i == 0 ? "" : "|") + texts[i];
    push(state, joined);
    return ScriptResult::values(1);
}

ScriptResult raises(lua_State*) { throw runtime::RuntimeError("raised"); }

// An int is not a std::exception, so it has no message to pass on and must take the path for
// unknown exceptions.
ScriptResult raisesNonStandard(lua_State*) { throw 42; }

// runLogged catches the failure and prints it under the given name, so this body returns normally
// and the script goes on.
ScriptResult logs(lua_State*) {
    scripting::runLogged("Test->logs", [] { throw runtime::RuntimeError("logged"); });
    return ScriptResult::none();
}

// This form also takes a subject, printed between the name and the message: "[AudioEngine] error:
// sfx/door: missing".
ScriptResult logsAbout(lua_State*) {
    scripting::runLogged("AudioEngine", "sfx/door", [] { throw runtime::RuntimeError("missing"); });
    return ScriptResult::none();
}

ScriptResult waits(lua_State*) { return ScriptResult::suspend(); }

class BindingTest : public testing::Test {
  protected:
    void SetUp() override {
        // loadLua has to succeed before functions are called through platform::lua(), so a failure
        // leaves SetUp at once.
        ASSERT_EQ(platform::loadLua(), platform::LoadResult::loaded);
        state = platform::lua().luaL_newstate();
        define("echoText", echo<scripting::textArgument>);
        define("echoNumber", echo<scripting::numberArgument>);
        define("echoFloat", echo<scripting::floatArgument>);
        define("echoInteger", echo<scripting::integerArgument>);
        define("echoBoolean", echo<scripting::booleanArgument>);
        define("takesTable", takesTable);
        define("joinTexts", joinTexts);
        define("raises", raises);
        define("raisesNonStandard", raisesNonStandard);
        define("logs", logs);
        define("logsAbout", logsAbout);
        define("waits", waits);
    }
    void TearDown() override { platform::lua().lua_close(state); }

    void define(const char* name, scripting::ScriptBody body) {
        scripting::pushScriptFunction(state, body);
        platform::lua().lua_setglobal(state, name);
    }

    // The value of the expression, or its error's text.
    std::string evaluate(const std::string& expression) {
        // When the chunk fails the assignment does not happen, and `result` still holds the value
        // of the previous case; it is therefore read only if there was no error.
        const std::string error = lua_testing::errorOf(state, "result = " + expression);
        return error.empty() ? lua_testing::global(state, "result") : error;
    }

    lua_State* state = nullptr;
};

struct Case {
    const char* expression;
    std::string expected;
};

// The index is printed as the reader passes it: positive for an argument, negative, counted from
// the top of the stack, for a key or value met while walking a table.
std::string refused(int index, const char* expected, const char* given) {
    return "Expected value at stack index " + std::to_string(index) + " to be of type " + expected +
           " but it is " + given + noDebugSuffix;
}

TEST_F(BindingTest, ArgumentsAreCountedAndConvertedByTheirRules) {
    // Unlike Lua's own coercions, the readers refuse a number as text and '5' as a number. Text
    // does accept nil and reads it as empty; the appended '|' proves that a text came back, since
    // joining nil would fail. 1e300 is beyond a float's range and becomes inf.
    const Case cases[] = {
        {"echoText()", "Expected exactly 1 args, but was given 0." + noDebugSuffix},
        {"echoText('a', 'b')", "Expected exactly 1 args, but was given 2." + noDebugSuffix},
        {"echoText('caf\\195\\169 \\0 end')", "caf\xC3\xA9 " + std::string(1, '\0') + " end"},
        {"echoText(nil) .. '|'", "|"},
        {"echoText(5)", refused(1, "text", "number")},
        {"echoText({})", refused(1, "text", "table")},
        {"echoText(true)", refused(1, "text", "boolean")},
        {"echoText(echoText)", refused(1, "text", "func")},
        {"echoNumber(2.5)", "2.5"},
        {"echoNumber('5')", refused(1, "number", "text")},
        {"echoNumber(nil)", refused(1, "number", "nil")},
        {"echoFloat(0.1)", "0.10000000149012"},
        {"echoFloat(1e300)", "inf"},
        {"echoBoolean(false)", "false"},
        {"echoBoolean(nil)", refused(1, "boolean", "nil")},
        {"echoBoolean(0)", refused(1, "boolean", "number")},
        {"takesTable({})", "nil"},
        {"takesTable('t')", refused(1, "table", "text")},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
}

TEST_F(BindingTest, IntegersTruncateTowardZeroWithinThe32BitRange) {
    // The limits are inclusive: 2^31 - 1 gives 2147483647 and -2^31 gives -2147483648, while one
    // step beyond either is refused, not wrapped. NaN has its own message, as it compares neither
    // above nor below a limit.
    const Case cases[] = {
        {"echoInteger(1.9)", "1"},
        {"echoInteger(-1.9)", "-1"},
        {"echoInteger(2^31 - 1)", "2147483647"},
        {"echoInteger(-2^31)", "-2147483648"},
        {"echoInteger(0/0)", "Input was NaN" + noDebugSuffix},
        {"echoInteger(2^31)", "Conversion positive overflow" + noDebugSuffix},
        {"echoInteger(1/0)", "Conversion positive overflow" + noDebugSuffix},
        {"echoInteger(-2^31 - 1)", "Conversion negative overflow" + noDebugSuffix},
        {"echoInteger(-1/0)", "Conversion negative overflow" + noDebugSuffix},
        {"echoInteger('1')", refused(1, "number", "text")},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
}

TEST_F(BindingTest, TextListsTakeTheSequenceOfTheRawLength) {
    // The raw length decides how many positions are read: {'a', nil, 'c'} has length 3 and its
    // hole becomes an empty text. Numeric keys outside that range, here 5, 0, 1.5 and -1, are
    // passed over, but a text key is refused. In the refusals -2 is the key and -1 the value, as
    // lua_next leaves them on the stack.
    const Case cases[] = {
        {"joinTexts(nil)", "0:"},
        {"joinTexts({})", "0:"},
        {"joinTexts({'tea', 'coffee'})", "2:tea|coffee"},
        {"joinTexts({'a', nil, 'c'})", "3:a||c"},
        {"joinTexts({'a', [5] = 'e', [0] = 'z', [1.5] = 'h', [-1] = 'm'})", "1:a"},
        {"joinTexts({'a', nil})", "1:a"},
        {"joinTexts({'a', x = 'y'})", refused(-2, "number", "text")},
        {"joinTexts({'a', 2})", refused(-1, "text", "number")},
        {"joinTexts('a')", refused(1, "table", "text")},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
}

// A table's length can be a border far past the entries it holds: keys at
// the powers of two, stored from the largest down (so none is in the array
// part), give one of 2^29 for 30 entries. The list takes at most
// twice the entries' count of positions (the holes up to there stay empty
// texts), not half a billion of them.
TEST_F(BindingTest, TextListsAreSizedByTheEntriesNotByAFarBorder) {
    // Key and text count down together: 2^29 holds 'p30' and 1 holds 'p1', so the text at 2^n is
    // p(n+1).
    lua_testing::errorOf(
        state, "powers = {} local k = 2^29 for i = 1, 30 do powers[k] = 'p' .. (31 - i) k = k / 2 end");
    // Proves that the table really reports the far border, without which the check below would
    // show nothing.
    EXPECT_EQ(evaluate("#powers"), "536870912");
    std::string expected = "60:";
    // Rebuilds the expected list of 60 positions, twice the 30 entries. `next` steps through 1, 2,
    // 4, 8, 16 and 32, so p1 to p6 appear and the text begins "60:p1|p2||p3||||p4"; the following
    // power, 64, lies past the end.
    for (int position = 1, next = 1, text = 1; position <= 60; ++position) {
        if (position > 1) expected += "|";
        if (position == next) {
            // Two appends: GCC 12's -Wrestrict misreads "p" + text in a Release build.
            expected += "p";
            expected += std::to_string(text++);
            next *= 2;
        }
    }
    EXPECT_EQ(evaluate("joinTexts(powers)"), expected);
}

TEST_F(BindingTest, KindNamesOfValuesScriptsCannotWrite) {
    const platform::LuaApi& lua = platform::lua();
    struct Kind {
        const char* name;
        void (*push)(lua_State*);
    };
    // Neither value has a literal in Lua, so both are pushed from C++. A thread goes by the kind
    // name "nil" in the refusal, although a real nil is accepted as text.
    const Kind kinds[] = {
        {"userData", [](lua_State* s) { platform::lua().lua_pushlightuserdata(s, s); }},
        {"nil", [](lua_State* s) { platform::lua().lua_newthread(s); }},
    };
    for (const Kind& kind : kinds) {
        // The function goes on the stack before its argument, as a protected call expects. The
        // failed call replaces both with the message, so one pop levels the stack for the next
        // kind.
        lua.lua_getglobal(state, "echoText");
        kind.push(state);
        ASSERT_NE(platform::luaPCall(state, 1, 1, 0), LUA_OK);
        EXPECT_EQ(lua_testing::textAt(state, -1), refused(1, "text", kind.name));
        platform::luaPop(state, 1);
    }
    EXPECT_EQ(lua.lua_gettop(state), 0);
}

TEST_F(BindingTest, FailuresCarryAScriptMadeTracebackOrSayWhyThereIsNone) {
    const std::string message = "Expected exactly 1 args, but was given 0.";
    const std::string noTraceback =
        "\n[Could not produce traceback: `traceback` does not exist in `debug` table]";
    // A `debug` that is not a table, be it nil or 5, counts as not existing; a table whose
    // `traceback` is not a function gets the other explanation. A real function is called with the
    // message and level 2, and what it returns replaces the whole text.
    const Case cases[] = {
        {"nil", message + noDebugSuffix},
        {"5", message + noDebugSuffix},
        {"{}", message + noTraceback},
        {"{traceback = 'not a function'}", message + noTraceback},
        {"{traceback = function(m, level) return 'traced<' .. m .. '>' .. level end}",
         "traced<" + message + ">2"},
    };
    for (const Case& c : cases) {
        // `debug` changes between failures in one state, so the lookup has to happen at each
        // failure; a value remembered from an earlier one would give the wrong text.
        ASSERT_EQ(lua_testing::errorOf(state, std::string("debug = ") + c.expression), "");
        EXPECT_EQ(evaluate("echoText()"), c.expected) << c.expression;
    }
}

TEST_F(BindingTest, RaisedBodiesStopTheScriptAndLoggedOnesLetItGoOn) {
    std::string error;
    const lua_testing::Captured logged = lua_testing::captureOutput(
        [&] { error = lua_testing::errorOf(state, "logs(); logsAbout(); reached = 'yes'"); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(lua_testing::global(state, "reached"), "yes");
    EXPECT_EQ(logged.err, "[Test->logs] error: logged\n[AudioEngine] error: sfx/door: missing\n");
    EXPECT_EQ(logged.out, "");

    const lua_testing::Captured raised =
        lua_testing::captureOutput([&] { error = lua_testing::errorOf(state, "raises(); stopped = 'no'"); });
    // A raised failure reaches the script as an error and prints nothing itself. It also ends the
    // chunk, so `stopped` is not assigned and reads as nil.
    EXPECT_EQ(error, "raised" + noDebugSuffix);
    EXPECT_EQ(lua_testing::global(state, "stopped"), "nil");
    EXPECT_EQ(raised.err + raised.out, "");

    EXPECT_EQ(evaluate("raisesNonStandard()"),
              "A script function failed with an unknown exception" + noDebugSuffix);
    // A Lua error raised from inside a C++ handler would leave that handler
    // open behind the longjmp, and its exception with it.
    EXPECT_FALSE(std::current_exception()) << "a handler was left by a longjmp";
}

TEST_F(BindingTest, ASuspendingBodyReturnsTheValuesOfTheResume) {
    const platform::LuaApi& lua = platform::lua();
    // The new thread stays on the main state's stack, which keeps it from being collected while it
    // is suspended.
    lua_State* thread = lua.lua_newthread(state);
    const std::string code = "first = waits(); second = waits(); done = true";
    ASSERT_EQ(platform::luaLoadBuffer(thread, code.data(), code.size(), "scene"), LUA_OK);
    EXPECT_EQ(lua.lua_resume(thread, nullptr, 0), LUA_YIELD);
    // The pushed 2 is handed over by the resume count of 1 and becomes the result of the first
    // waits(). The last resume passes 0 values, so `second` becomes nil.
    lua.lua_pushnumber(thread, 2);
    EXPECT_EQ(lua.lua_resume(thread, nullptr, 1), LUA_YIELD);
    // The thread shares its globals with the state that made it, so they can be read there while
    // the chunk is still suspended.
    EXPECT_EQ(lua_testing::global(state, "first"), "2");
    EXPECT_EQ(lua.lua_resume(thread, nullptr, 0), LUA_OK);
    EXPECT_EQ(lua_testing::global(state, "second"), "nil");
    EXPECT_EQ(lua_testing::global(state, "done"), "true");

    // evaluate runs on the main state, outside a coroutine. Lua itself refuses this yield, and the
    // message has no traceback suffix, unlike the failures raised by bodies.
    EXPECT_EQ(evaluate("waits()"), "attempt to yield from outside a coroutine");
}

}  // namespace
