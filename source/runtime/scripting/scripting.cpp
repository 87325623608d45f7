#include "runtime/scripting/scripting.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <source_location>

#include "engine/core/log.hpp"
#include "engine/pak/package.hpp"
#include "platform/format.hpp"
#include "runtime/scripting/api.hpp"
#include "runtime/scripting/utils.hpp"

namespace runtime::scripting {

namespace {

struct StateCloser {
    void operator()(lua_State* state) const noexcept { platform::lua().lua_close(state); }
};

std::unique_ptr<lua_State, StateCloser> mainState;
// The current scene and the registry reference that keeps it from the
// collector while it is suspended.
lua_State* currentScene = nullptr;
int sceneReference = LUA_NOREF;
// The current scene's resource name, "scenes/" + its name, for the log.
std::string currentSceneResource;
std::string queuedScene;

constexpr const char* logTag = "Scripting";

// Loads script bytes as a chunk from text: up to the first NUL byte, named
// by the text itself, as Lua names chunks loaded from strings.
[[nodiscard]] int loadChunk(lua_State* state, const platform::Bytes& bytes) {
    const std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    return platform::luaLoadBuffer(state, text.data(), text.size(), text.c_str());
}

// Pops the error value on top of state and returns its text.
std::string popErrorMessage(lua_State* state) {
    const platform::LuaApi& lua = platform::lua();
    std::size_t length = 0;
    const char* text = lua.lua_tolstring(state, -1, &length);
    std::string message =
        text != nullptr ? std::string(text, length)
                        : platform::format("Lua error object of kind %s", kindName(lua.lua_type(state, -1)));
    platform::luaPop(state, 1);
    return message;
}

[[noreturn]] void throwLuaError(lua_State* state,
                                std::source_location where = std::source_location::current()) {
    throw LuaException(popErrorMessage(state), where);
}

// The main stack may be full: it keeps the bootstrap chunk's results.
void reserveSlots(lua_State* state, int count) {
    if (platform::lua().lua_checkstack(state, count) == 0) {
        throw RuntimeError("The Lua stack cannot grow any further");
    }
}

// Where a failed scene stopped. Lua leaves a failed coroutine's stack in
// place: its innermost Lua function is where the error arose, its outermost
// the scene's own chunk.
struct StopPosition {
    lua_Debug innermost{};
    lua_Debug scene{};
    bool found = false;
};

StopPosition stopPosition(lua_State* thread) {
    const platform::LuaApi& lua = platform::lua();
    StopPosition position;
    lua_Debug level{};
    for (int depth = 0; lua.lua_getstack(thread, depth, &level) != 0; ++depth) {
        if (lua.lua_getinfo(thread, "Sl", &level) == 0 || level.currentline <= 0) continue;
        if (!position.found) position.innermost = level;
        position.scene = level;
        position.found = true;
    }
    return position;
}

// "scenes/NAME:LINE: MESSAGE". Lua names a chunk loaded from text by its
// first line, which tells an author nothing. Lua puts the position of an
// error in Lua code at the front of its message: when that is a line of the
// scene's own chunk, the scene's name takes the chunk's place. Any other
// message follows the scene's line it stopped at: the innermost one when the
// failing call was made in the scene's chunk, else the line of the scene
// that led there.
std::string sceneErrorText(lua_State* thread, const std::string& resource, const std::string& message) {
    const StopPosition position = stopPosition(thread);
    if (!position.found) return platform::format("%s: %s", resource, message);
    const bool inScene = position.innermost.source == position.scene.source;
    const lua_Debug& at = inScene ? position.innermost : position.scene;
    const std::string luaPosition =
        platform::format("%s:%s:", position.innermost.short_src, position.innermost.currentline);
    if (inScene && message.starts_with(luaPosition)) {
        return platform::format("%s:%s:%s", resource, at.currentline, message.substr(luaPosition.size()));
    }
    return platform::format("%s:%s: %s", resource, at.currentline, message);
}

// Resumes the current scene while main's stack holds it: a scene replaced by
// start_scene from inside itself keeps running until it yields, and must not
// be collected meanwhile. A scene that ends or fails is over; a failure is
// logged, naming the scene, and the game goes on.
void resumeHeld(lua_State* caller, int arguments) {
    const platform::LuaApi& lua = platform::lua();
    lua_State* main = mainState.get();
    reserveSlots(main, 1);
    const int top = lua.lua_gettop(main);
    lua.lua_rawgeti(main, LUA_REGISTRYINDEX, sceneReference);
    // The scene may start another one before it stops: the failure is its own.
    lua_State* scene = currentScene;
    const std::string resource = currentSceneResource;
    const int status = lua.lua_resume(scene, caller, arguments);
    if (status != LUA_OK && status != LUA_YIELD) {
        engine::logger().error(logTag, "%s", sceneErrorText(scene, resource, popErrorMessage(scene)));
    }
    lua.lua_settop(main, top);
}

bool waitsInYield(lua_State* thread) {
    return thread != nullptr && platform::lua().lua_status(thread) == LUA_YIELD;
}

}  // namespace

void initScripting() {
    switch (platform::loadLua()) {
        case platform::LoadResult::loaded: break;
        case platform::LoadResult::noLibrary: throw RuntimeError("Lua not found!");
        case platform::LoadResult::badLibrary: throw RuntimeError("Invalid Lua version!");
    }
    closeScripting();
    mainState.reset(platform::lua().luaL_newstate());
    if (!mainState) throw RuntimeError("Could not create the Lua state: out of memory");
    api::registerScriptApi(mainState.get());
}

void closeScripting() {
    mainState.reset();
    currentScene = nullptr;
    sceneReference = LUA_NOREF;
    currentSceneResource.clear();
    queuedScene.clear();
    api::forgetFlags();
    api::releaseAudio();
}

lua_State* mainLuaState() {
    if (!mainState) throw RuntimeError("Lua is not initialised: initScripting was not called");
    return mainState.get();
}

void runBootstrap() {
    lua_State* state = mainLuaState();
    const platform::Bytes bootstrap = engine::getResource("bootstrap");
    if (loadChunk(state, bootstrap) != LUA_OK) throwLuaError(state);
    // The chunk's results stay on the main stack.
    if (platform::luaPCall(state, 0, LUA_MULTRET, 0) != LUA_OK) throwLuaError(state);
    platform::lua().lua_getglobal(state, "bootstrap");
    if (platform::luaPCall(state, 0, 0, 0) != LUA_OK) throwLuaError(state);
}

void startScene(std::string_view name, lua_State* caller) {
    const platform::LuaApi& lua = platform::lua();
    lua_State* main = mainLuaState();
    std::string resource = platform::format("scenes/%s", name);
    const platform::Bytes script = engine::getResource(resource);
    reserveSlots(main, 1);
    lua_State* thread = lua.lua_newthread(main);
    if (loadChunk(thread, script) != LUA_OK) {
        std::string message = popErrorMessage(thread);
        platform::luaPop(main, 1);
        throw LuaException(message);
    }
    const int reference = lua.luaL_ref(main, LUA_REGISTRYINDEX);
    lua.luaL_unref(main, LUA_REGISTRYINDEX, sceneReference);
    currentScene = thread;
    sceneReference = reference;
    currentSceneResource = std::move(resource);
    resumeHeld(caller, 0);
}

void setPendingScene(std::string_view name) { queuedScene.assign(name); }

const std::string& pendingScene() { return queuedScene; }

void startPendingScene() {
    if (queuedScene.empty()) return;
    const std::string name = queuedScene;
    startScene(name);
    queuedScene.clear();
}

lua_State* sceneThread() { return currentScene; }

void resumeScene() {
    if (!waitsInYield(currentScene)) return;
    resumeHeld(nullptr, 0);
}

void resumeScene(double value) {
    if (!waitsInYield(currentScene)) return;
    platform::lua().lua_pushnumber(currentScene, value);
    resumeHeld(nullptr, 1);
}

int yieldScene(lua_State* state) { return platform::luaYield(state, 0); }

}  // namespace runtime::scripting
