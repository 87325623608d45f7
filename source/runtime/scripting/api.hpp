// The script-facing API: the Lua globals and tables the game's scripts call
// (characters and dialogue, the window title, scene starts and changes,
// background and CG images, audio, flags). The bodies act on the characters,
// the dialogue renderer and the scene layers directly; the audio functions go
// through ScriptHost until the audio engine is there. Rests on
// runtime.scripting and its binding layer, the in-game module, the
// characters, the engine's window, content packages and textures.
#pragma once

#include <functional>
#include <string>

#include "platform/lua.hpp"

namespace runtime::scripting {

// The audio functions' bodies. Every argument is already checked and
// converted. A callback that throws has its failure raised into the script
// or logged, as the function's binding says. A callback left empty makes its
// script function raise "<name> is not available yet".
struct ScriptHost {
    // load_sfx, play_sfx, stop_sfx, unload_sfx, play_bgm.
    std::function<void(const std::string& name)> loadSfx;
    std::function<void(const std::string& name, bool loop)> playSfx;
    std::function<void(const std::string& name)> stopSfx;
    std::function<void(const std::string& name)> unloadSfx;
    std::function<void(const std::string& name)> playBgm;
};

void setScriptHost(ScriptHost host);
const ScriptHost& scriptHost();

namespace api {

// Registers every global and table of the API in state, stack balanced.
void registerScriptApi(lua_State* state);
// Forgets every flag the scripts stored.
void forgetFlags();

}  // namespace api

}  // namespace runtime::scripting
