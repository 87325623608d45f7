#include "runtime/scripting/api.hpp"

#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "engine/core/window.hpp"
#include "platform/format.hpp"
#include "runtime/error.hpp"
#include "runtime/scripting/scripting.hpp"
#include "runtime/scripting/utils.hpp"

namespace runtime::scripting {

namespace {

ScriptHost currentHost;
std::unordered_map<std::string, bool> gameFlags;

template <class Callback>
const Callback& available(const Callback& callback, const char* scriptName) {
    if (!callback) throw RuntimeError(platform::format("%s is not available yet", scriptName));
    return callback;
}

ScriptResult waitIf(bool completed) {
    return completed ? ScriptResult::suspend() : ScriptResult::none();
}

ScriptResult think(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string text = textArgument(state, 1);
    const auto& callback = available(currentHost.think, "think");
    return waitIf(runLogged("CharAPI->think", [&] { callback(text); }));
}

ScriptResult choice(lua_State* state) {
    expectArgumentCount(state, 2);
    const std::string question = textArgument(state, 1);
    const std::vector<std::string> options = textListArgument(state, 2);
    const auto& callback = available(currentHost.choice, "choice");
    return waitIf(runLogged("CharAPI->choice", [&] { callback(question, options); }));
}

// Character methods: the first argument is the character table, whose
// `name` picks the character at every call.

std::string characterName(lua_State* state) {
    const platform::LuaApi& lua = platform::lua();
    expectTableArgument(state, 1);
    lua.lua_pushstring(state, "name");
    lua.lua_rawget(state, 1);
    std::string name = textArgument(state, -1);
    platform::luaPop(state, 1);
    return name;
}

template <std::function<void(const std::string&)> ScriptHost::*callback>
ScriptResult nameOnlyMethod(lua_State* state, const char* method) {
    expectArgumentCount(state, 1);
    const std::string name = characterName(state);
    const auto& operation = available(currentHost.*callback, method);
    runLogged(name + "->" + method, [&] { operation(name); });
    return ScriptResult::none();
}

// A method with one further argument, converted by read, whose failures are
// logged under "<name>-><method>" or, when not logged, raised.
template <auto read, auto callback, bool logged>
ScriptResult oneArgumentMethod(lua_State* state, const char* method) {
    expectArgumentCount(state, 2);
    const std::string name = characterName(state);
    const auto value = read(state, 2);
    const auto& operation = available(currentHost.*callback, method);
    if constexpr (logged) {
        runLogged(name + "->" + method, [&] { operation(name, value); });
    } else {
        operation(name, value);
    }
    return ScriptResult::none();
}

ScriptResult hide(lua_State* state) { return nameOnlyMethod<&ScriptHost::hide>(state, "hide"); }

ScriptResult show(lua_State* state) { return nameOnlyMethod<&ScriptHost::show>(state, "show"); }

ScriptResult destroy(lua_State* state) {
    return nameOnlyMethod<&ScriptHost::destroy>(state, "destroy");
}

ScriptResult move(lua_State* state) {
    return oneArgumentMethod<integerArgument, &ScriptHost::move, true>(state, "move");
}

ScriptResult look(lua_State* state) {
    return oneArgumentMethod<integerArgument, &ScriptHost::look, true>(state, "look");
}

ScriptResult forceTalk(lua_State* state) {
    return oneArgumentMethod<booleanArgument, &ScriptHost::forceTalk, false>(state, "forcetalk");
}

ScriptResult expression(lua_State* state) {
    return oneArgumentMethod<textArgument, &ScriptHost::expression, true>(state, "expr");
}

ScriptResult jump(lua_State* state) {
    return oneArgumentMethod<floatArgument, &ScriptHost::jump, false>(state, "jump");
}

// The metatable's __call: the character speaks, then the scene waits.
ScriptResult speak(lua_State* state) {
    expectArgumentCount(state, 2);
    const std::string name = characterName(state);
    const std::string text = textArgument(state, 2);
    const auto& operation = available(currentHost.speak, "calling a character");
    return waitIf(runLogged(name + "->__call", [&] { operation(name, text); }));
}

struct Method {
    const char* name;
    ScriptBody body;
};

constexpr Method characterMethods[] = {
    {"hide", hide},
    {"show", show},
    {"destroy", destroy},
    {"move", move},
    {"look", look},
    {"forcetalk", forceTalk},
    {"expr", expression},
    {"jump", jump},
};

void pushCharacterTable(lua_State* state, const std::string& name) {
    const platform::LuaApi& lua = platform::lua();
    lua.lua_createtable(state, 0, 9);
    lua.lua_pushlstring(state, name.data(), name.size());
    lua.lua_setfield(state, -2, "name");
    for (const Method& method : characterMethods) {
        pushScriptFunction(state, method.body);
        lua.lua_setfield(state, -2, method.name);
    }
    lua.lua_createtable(state, 0, 1);
    pushScriptFunction(state, speak);
    lua.lua_setfield(state, -2, "__call");
    lua.lua_setmetatable(state, -2);
}

ScriptResult define(lua_State* state) {
    expectArgumentCount(state, 2);
    const std::string name = textArgument(state, 1);
    const std::string model = textArgument(state, 2);
    available(currentHost.defineCharacter, "define")(name, model);
    pushCharacterTable(state, name);
    return ScriptResult::values(1);
}

// Scene layers and scene changes.

template <std::function<void(const std::string&)> ScriptHost::*callback>
ScriptResult loggedTextCall(lua_State* state, const char* scriptName, const char* tag) {
    expectArgumentCount(state, 1);
    const std::string text = textArgument(state, 1);
    const auto& operation = available(currentHost.*callback, scriptName);
    runLogged(tag, [&] { operation(text); });
    return ScriptResult::none();
}

ScriptResult sceneBg(lua_State* state) {
    return loggedTextCall<&ScriptHost::background>(state, "scene.bg", "SceneAPI->bg");
}

ScriptResult sceneCg(lua_State* state) {
    return loggedTextCall<&ScriptHost::cg>(state, "scene.cg", "SceneAPI->cg");
}

ScriptResult scenePopCg(lua_State* state) {
    expectArgumentCount(state, 0);
    const auto& operation = available(currentHost.popCg, "scene.popcg");
    runLogged("SceneAPI->popcg", [&] { operation(); });
    return ScriptResult::none();
}

// The old scene waits in this call and is never resumed: the in-game update
// starts the new one and resumes only that.
ScriptResult sceneChange(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string name = textArgument(state, 1);
    return waitIf(runLogged("SceneAPI->change", [&] { setPendingScene(name); }));
}

ScriptResult startSceneOnce(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string name = textArgument(state, 1);
    startScene(name, state);
    const platform::LuaApi& lua = platform::lua();
    lua.lua_pushnil(state);
    lua.lua_setglobal(state, "start_scene");
    return ScriptResult::none();
}

// Audio.

ScriptResult loadSfx(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string name = textArgument(state, 1);
    const auto& operation = available(currentHost.loadSfx, "load_sfx");
    runLogged("AudioEngine", name, [&] { operation(name); });
    return ScriptResult::none();
}

ScriptResult playSfx(lua_State* state) {
    expectArgumentCount(state, 2);
    const std::string name = textArgument(state, 1);
    const bool loop = booleanArgument(state, 2);
    available(currentHost.playSfx, "play_sfx")(name, loop);
    return ScriptResult::none();
}

template <std::function<void(const std::string&)> ScriptHost::*callback>
ScriptResult textCall(lua_State* state, const char* scriptName) {
    expectArgumentCount(state, 1);
    const std::string text = textArgument(state, 1);
    available(currentHost.*callback, scriptName)(text);
    return ScriptResult::none();
}

ScriptResult stopSfx(lua_State* state) { return textCall<&ScriptHost::stopSfx>(state, "stop_sfx"); }

ScriptResult unloadSfx(lua_State* state) {
    return textCall<&ScriptHost::unloadSfx>(state, "unload_sfx");
}

ScriptResult playBgm(lua_State* state) { return textCall<&ScriptHost::playBgm>(state, "play_bgm"); }

// System.

ScriptResult yieldBody(lua_State* state) {
    expectArgumentCount(state, 0);
    return ScriptResult::suspend();
}

ScriptResult setTitle(lua_State* state) {
    expectArgumentCount(state, 1);
    engine::mainWindow().setTitle(textArgument(state, 1));
    return ScriptResult::none();
}

ScriptResult talkSpeed(lua_State* state) {
    expectArgumentCount(state, 1);
    const float speed = floatArgument(state, 1);
    available(currentHost.talkSpeed, "talkspeed")(speed);
    return ScriptResult::none();
}

ScriptResult exitGame(lua_State* state) {
    expectArgumentCount(state, 0);
    engine::mainWindow().close();
    return ScriptResult::suspend();
}

// Flags.

ScriptResult setFlag(lua_State* state) {
    expectArgumentCount(state, 1);
    gameFlags.insert_or_assign(textArgument(state, 1), true);
    return ScriptResult::none();
}

ScriptResult unsetFlag(lua_State* state) {
    expectArgumentCount(state, 1);
    gameFlags.insert_or_assign(textArgument(state, 1), false);
    return ScriptResult::none();
}

ScriptResult hasFlag(lua_State* state) {
    expectArgumentCount(state, 1);
    const auto found = gameFlags.find(textArgument(state, 1));
    platform::lua().lua_pushboolean(state, found != gameFlags.end() && found->second ? 1 : 0);
    return ScriptResult::values(1);
}

// Registration: globals are closures carrying their body; table members are
// plain C functions.

void registerGlobal(lua_State* state, const char* name, ScriptBody body) {
    pushScriptFunction(state, body);
    platform::lua().lua_setglobal(state, name);
}

struct TableMember {
    const char* name;
    lua_CFunction function;
};

void registerTable(lua_State* state, const char* name, std::initializer_list<TableMember> members) {
    const platform::LuaApi& lua = platform::lua();
    platform::luaNewTable(state);
    for (const TableMember& member : members) {
        lua.lua_pushcclosure(state, member.function, 0);
        lua.lua_setfield(state, -2, member.name);
    }
    lua.lua_setglobal(state, name);
}

}  // namespace

void setScriptHost(ScriptHost host) { currentHost = std::move(host); }

const ScriptHost& scriptHost() { return currentHost; }

void api::registerScriptApi(lua_State* state) {
    registerGlobal(state, "define", define);
    registerGlobal(state, "think", think);
    registerGlobal(state, "choice", choice);
    registerTable(state, "scene",
                  {{"bg", plainScriptFunction<sceneBg>},
                   {"cg", plainScriptFunction<sceneCg>},
                   {"popcg", plainScriptFunction<scenePopCg>},
                   {"change", plainScriptFunction<sceneChange>}});
    registerGlobal(state, "load_sfx", loadSfx);
    registerGlobal(state, "play_sfx", playSfx);
    registerGlobal(state, "stop_sfx", stopSfx);
    registerGlobal(state, "unload_sfx", unloadSfx);
    registerGlobal(state, "play_bgm", playBgm);
    registerGlobal(state, "start_scene", startSceneOnce);
    registerGlobal(state, "yield", yieldBody);
    registerGlobal(state, "set_title", setTitle);
    registerGlobal(state, "talkspeed", talkSpeed);
    registerGlobal(state, "exit", exitGame);
    platform::luaNewTable(state);
    platform::lua().lua_setglobal(state, "_STORE");
    registerTable(state, "flags",
                  {{"set", plainScriptFunction<setFlag>},
                   {"unset", plainScriptFunction<unsetFlag>},
                   {"hasflag", plainScriptFunction<hasFlag>}});
}

void api::forgetFlags() { gameFlags.clear(); }

}  // namespace runtime::scripting
