// The script-facing API: the Lua globals and tables the game's scripts call
// (characters and dialogue, the window title, scene starts and changes,
// background and CG images, audio, flags). The bodies that need no other game
// module are here; the rest act through ScriptHost, which the in-game module,
// the dialogue renderer and audio fill in. Rests on runtime.scripting and its
// binding layer, and on the engine's window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/lua.hpp"

namespace runtime::scripting {

// What the API asks of the rest of the game. Every argument is already
// checked and converted. A callback that throws has its failure raised into
// the script or logged, as the function's binding says. A callback left empty
// makes its script function raise "<name> is not available yet".
struct ScriptHost {
    // Characters and dialogue. A character operation gets the character's
    // name as the table's `name` field reads at that call.
    // define: the record in `characters` with its puppet and parameters.
    std::function<void(const std::string& name, const std::string& model)> defineCharacter;
    // think: a line without a speaker; the scene then waits.
    std::function<void(const std::string& text)> think;
    // choice: question and options; the resume's number is choice's result.
    std::function<void(const std::string& question, const std::vector<std::string>& options)>
        choice;
    // Calling a character table: the character speaks the line (its jump set
    // to 8); the scene then waits.
    std::function<void(const std::string& name, const std::string& text)> speak;
    std::function<void(const std::string& name)> hide;
    std::function<void(const std::string& name)> show;
    std::function<void(const std::string& name)> destroy;
    std::function<void(const std::string& name, std::int32_t slot)> move;
    std::function<void(const std::string& name, std::int32_t direction)> look;
    std::function<void(const std::string& name, bool on)> forceTalk;
    std::function<void(const std::string& name, const std::string& expression)> expression;
    std::function<void(const std::string& name, float height)> jump;
    std::function<void(float speed)> talkSpeed;

    // Scene layers: scene.bg, scene.cg, scene.popcg.
    std::function<void(const std::string& path)> background;
    std::function<void(const std::string& path)> cg;
    std::function<void()> popCg;

    // Audio: load_sfx, play_sfx, stop_sfx, unload_sfx, play_bgm.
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
