// The script-facing API: the Lua globals and tables the game's scripts call
// (characters and dialogue, the window title, scene starts and changes,
// background and CG images, sound effects and music, flags). The bodies act
// on the characters, the dialogue renderer, the scene layers and the
// engine's audio directly. Rests on runtime.scripting and its binding layer,
// the in-game module, the characters, the engine's window, content
// packages, textures and audio.
#pragma once

#include <string_view>

#include "platform/lua.hpp"

namespace engine {
class Music;
class Sound;
}  // namespace engine

namespace runtime::scripting::api {

// Registers every global and table of the API in state, stack balanced.
void registerScriptApi(lua_State* state);
// Forgets every flag the scripts stored.
void forgetFlags();

// The sound effect load_sfx loaded under name; nullptr when none is.
const engine::Sound* soundEffect(std::string_view name);
// The music play_bgm started last; nullptr after play_bgm("") or before any.
const engine::Music* backgroundMusic();
// Stops the background music and releases it and every sound effect. Their
// OpenAL objects must go while OpenAL is still in use: at exit, before static
// destruction, and before a test closes its audio device.
void releaseAudio();

}  // namespace runtime::scripting::api
