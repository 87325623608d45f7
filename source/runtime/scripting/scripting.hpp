// The scripting host: the one Lua state (opened without any standard
// library, so scripts see only the game's API), the "bootstrap" script, and
// scene scripts run as coroutines of that state that the game resumes when
// the player continues. Scripts come from the content packages (engine.pak);
// the API itself is runtime.scripting.api.
#pragma once

#include <string>
#include <string_view>

#include "platform/lua.hpp"
#include "runtime/error.hpp"

namespace runtime::scripting {

// A Lua error reported to the game: a script that does not load, or fails
// while running outside a scene coroutine.
class LuaException : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};

// Loads the Lua library ("Lua not found!", "Invalid Lua version!"), creates
// the main state and registers the script API. A second call starts over
// with a fresh state.
void initScripting();
// Closes the state, forgets the scene, the pending scene and the flags, and
// releases the sound effects and the music (tests and tools; the game keeps
// the state for the whole run).
void closeScripting();
// The main state; throws before initScripting.
lua_State* mainLuaState();

// Runs the content "bootstrap", then its global function `bootstrap`.
// Throws LuaException when either fails, the Lua message as its message.
void runBootstrap();

// Makes the content "scenes/" + name the current scene and runs it to its
// first yield. caller is the state whose C function asks for it, if any.
// A scene that cannot be loaded throws and leaves the current scene as it was.
// A scene that fails while it runs, here or when resumed, is over: the
// failure is logged at level error under "Scripting" as
// "scenes/NAME:LINE: MESSAGE" and goes no further.
void startScene(std::string_view name, lua_State* caller = nullptr);

// The scene queued by scene.change; empty when none.
void setPendingScene(std::string_view name);
const std::string& pendingScene();
// The in-game update's first step: starts the pending scene, then clears it,
// so a change the new scene asks for before its first yield is dropped. The
// pending scene stays when it cannot be started.
void startPendingScene();

// The current scene's coroutine, or nullptr before the first scene.
lua_State* sceneThread();
// Continue the current scene when it waits in a yield; without a scene, or
// when it has finished or failed, nothing happens. The value, when given,
// becomes the result of the waiting call (the option number of `choice`).
void resumeScene();
void resumeScene(double value);

// Suspends the coroutine running in state, with no values. Only valid as the
// return expression of a Lua C function with no C++ object alive.
[[nodiscard]] int yieldScene(lua_State* state);

}  // namespace runtime::scripting
