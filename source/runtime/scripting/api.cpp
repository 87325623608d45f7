/*
 * Carries out what a script asks for through the globals and tables that registerScriptApi puts
 * into a Lua state. Each body first checks its argument count, then converts the arguments to C++
 * values, acts on the dialogue, characters, layers, window, audio or flags, and returns a
 * ScriptResult that tells the trampoline to return values or to suspend the scene. A bad argument
 * throws before anything is changed and reaches the script as a Lua error; work wrapped in
 * runLogged logs its failure instead, and the script goes on. Flags and audio are kept in C++
 * objects outside the Lua state, so closeScripting has to clear them separately.
 */
#include "runtime/scripting/api.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "engine/audio/music.hpp"
#include "engine/audio/sound.hpp"
#include "engine/audio/stream.hpp"
#include "engine/core/log.hpp"
#include "engine/core/window.hpp"
#include "engine/pak/package.hpp"
#include "engine/render/texture.hpp"
#include "runtime/elements/character.hpp"
#include "runtime/ingame.hpp"
#include "runtime/scripting/scripting.hpp"
#include "runtime/scripting/utils.hpp"

namespace runtime::scripting {

namespace {

// A flag that was unset stays here as false, and hasFlag answers the same for it as for a name
// that was never set.
std::unordered_map<std::string, bool> gameFlags;
// The effects by the name load_sfx loaded them under, and the background
// music; both hold OpenAL objects, so releaseAudio lets them go before OpenAL.
std::map<std::string, engine::Sound, std::less<>> soundEffects;
std::unique_ptr<engine::Music> currentBgm;

// Suspends only when the action went through. After a logged failure there is nothing for the
// player to continue from, so the script runs on at once.
ScriptResult waitIf(bool completed) { return completed ? ScriptResult::suspend() : ScriptResult::none(); }

// A thought is dialogue with an empty speaker name. A nil text arrives as "" and still counts as
// the one argument.
ScriptResult think(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string text = textArgument(state, 1);
    return waitIf(runLogged("CharAPI->think", [&] { dialogue().pushText("", text); }));
}

// The scene sleeps inside this call until resumeScene(double) wakes it, and the number given there
// becomes the call's result in the script. If pushChoices fails, the call returns at once with no
// value, which the script sees as nil.
ScriptResult choice(lua_State* state) {
    expectArgumentCount(state, 2);
    const std::string question = textArgument(state, 1);
    const std::vector<std::string> options = textListArgument(state, 2);
    return waitIf(runLogged("CharAPI->choice", [&] { dialogue().pushChoices(question, options); }));
}

// Character methods: the first argument is the character table, whose
// `name` picks the character at every call.

std::string characterName(lua_State* state) {
    // The raw read ignores metatables, so the name must be stored in the table itself. Index 1
    // counts from the bottom and stays right after the push, while the name is read from the top
    // and then popped to leave the stack as it was. A missing name reads as nil and becomes "".
    const platform::LuaApi& lua = platform::lua();
    expectTableArgument(state, 1);
    lua.lua_pushstring(state, "name");
    lua.lua_rawget(state, 1);
    std::string name = textArgument(state, -1);
    platform::luaPop(state, 1);
    return name;
}

// For a character "mia" and the method "show" this gives the log tag "mia->show".
std::string methodTag(const std::string& name, const char* method) { return name + "->" + method; }

// A method without further arguments; its failures are logged.
ScriptResult changeCharacter(lua_State* state, const char* method, void (*change)(Character&)) {
    // The one argument is the character table, as passed by c:hide(). The count and the name are
    // read outside runLogged, so a wrong call raises a Lua error, while a failure to find or
    // change the character is only logged.
    expectArgumentCount(state, 1);
    const std::string name = characterName(state);
    runLogged(methodTag(name, method), [&] { change(requireCharacter(name)); });
    return ScriptResult::none();
}

// A method with one further argument, converted by read, whose failures are
// logged under "<name>-><method>" or, when not logged, raised.
template <auto read, bool logged, class Change>
ScriptResult changeCharacterWith(lua_State* state, const char* method, Change change) {
    expectArgumentCount(state, 2);
    const std::string name = characterName(state);
    // Converted before apply runs, so an argument of the wrong kind raises a Lua error in both
    // variants; the logged switch covers only the lookup and the change.
    const auto value = read(state, 2);
    const auto apply = [&] { change(requireCharacter(name), value); };
    if constexpr (logged) {
        runLogged(methodTag(name, method), apply);
    } else {
        // The exception passes on to the trampoline, which raises it in the script.
        apply();
    }
    return ScriptResult::none();
}

ScriptResult hide(lua_State* state) {
    return changeCharacter(state, "hide", [](Character& character) { character.shown = false; });
}

ScriptResult show(lua_State* state) {
    return changeCharacter(state, "show", [](Character& character) { character.shown = true; });
}

// Only the C++ character goes. The script's table stays usable as a Lua value, and its next method
// call looks the name up again.
ScriptResult destroy(lua_State* state) {
    return changeCharacter(state, "destroy", [](Character& character) { removeCharacter(character.name); });
}

// The slot is a whole number; a fraction is cut toward zero, so 1.9 becomes slot 1.
ScriptResult move(lua_State* state) {
    return changeCharacterWith<integerArgument, true>(
        state, "move", [](Character& character, std::int32_t slot) { character.slot = slot; });
}

// Directions 0, 1 and 2 turn head and body left, ahead and right.
ScriptResult look(lua_State* state) {
    return changeCharacterWith<integerArgument, true>(
        state, "look", [](Character& character, std::int32_t direction) {
            // Any other direction is ignored without a log entry. Shifting by one centres the
            // range: 0 gives side -1, so head (-1, 0) and body (-1, 1); 1 gives side 0 and both
            // targets (0, 0); 2 gives side 1, so head (1, 0) and body (1, 1).
            if (direction < 0 || direction > 2) return;
            const auto side = static_cast<float>(direction - 1);
            character.setHeadTarget(omath::vec2(side, 0));
            character.setBodyTarget(omath::vec2(side, side == 0 ? 0.0f : 1.0f));
        });
}

// Not logged: a failure here raises a Lua error, unlike in show or move.
ScriptResult forceTalk(lua_State* state) {
    return changeCharacterWith<booleanArgument, false>(
        state, "forcetalk", [](Character& character, bool on) { character.forceTalk = on; });
}

ScriptResult expression(lua_State* state) {
    return changeCharacterWith<textArgument, true>(
        state, "expr", [](Character& character, const std::string& name) { character.setExpression(name); });
}

ScriptResult jump(lua_State* state) {
    return changeCharacterWith<floatArgument, false>(
        state, "jump", [](Character& character, float height) { character.jump = height; });
}

// The metatable's __call: the character speaks, then the scene waits.
ScriptResult speak(lua_State* state) {
    // Lua hands the called value itself to __call first, so c("Hello") arrives as two arguments,
    // the table and the text.
    expectArgumentCount(state, 2);
    const std::string name = characterName(state);
    const std::string text = textArgument(state, 2);
    return waitIf(runLogged(methodTag(name, "__call"), [&] {
        // Looked up before the text is queued, so a failed lookup leaves the dialogue untouched.
        Character& speaker = requireCharacter(name);
        dialogue().pushText(name, text);
        speaker.jump = 8.0f;
    }));
}

// Pairs a field name in the character table with the body that pushScriptFunction wraps. A new
// entry in characterMethods needs no other registration.
struct Method {
    const char* name;
    ScriptBody body;
};

constexpr Method characterMethods[] = {
    {"hide", hide}, {"show", show},           {"destroy", destroy}, {"move", move},
    {"look", look}, {"forcetalk", forceTalk}, {"expr", expression}, {"jump", jump},
};

// Leaves exactly one new value, the finished table, on top of the stack; each setfield and the
// setmetatable pop what was pushed for them. The table holds only the name and functions, with no
// pointer to the Character, so it cannot dangle when the character is removed.
void pushCharacterTable(lua_State* state, const std::string& name) {
    const platform::LuaApi& lua = platform::lua();
    // Room for nine fields, the name and the eight methods. This is a size hint for Lua, not a
    // limit.
    lua.lua_createtable(state, 0, 9);
    lua.lua_pushlstring(state, name.data(), name.size());
    lua.lua_setfield(state, -2, "name");
    for (const Method& method : characterMethods) {
        pushScriptFunction(state, method.body);
        lua.lua_setfield(state, -2, method.name);
    }
    // Each character gets its own metatable, with __call as its only field, so that the table can
    // be called like a function.
    lua.lua_createtable(state, 0, 1);
    pushScriptFunction(state, speak);
    lua.lua_setfield(state, -2, "__call");
    lua.lua_setmetatable(state, -2);
}

ScriptResult define(lua_State* state) {
    expectArgumentCount(state, 2);
    const std::string name = textArgument(state, 1);
    const std::string model = textArgument(state, 2);
    // Runs outside runLogged and before the table is built: when it throws, the script gets a Lua
    // error and no table.
    defineCharacter(name, model);
    pushCharacterTable(state, name);
    return ScriptResult::values(1);
}

// Scene layers and scene changes.

TextureRef decodeTexture(const std::string& path) {
    // Reads and decodes in the calling thread. An exception from either leaves before the caller
    // touches its layer.
    const platform::Bytes bytes = engine::getResource(path);
    return std::make_shared<engine::Texture>(engine::Texture::fromBytes(bytes, path));
}

// The empty path fades the background out. The current name is tested
// before decoding: the layer would ignore the picture anyway.
ScriptResult sceneBg(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string path = textArgument(state, 1);
    runLogged("SceneAPI->bg", [&] {
        if (path == backgroundName()) return;
        // decodeTexture runs while the arguments are evaluated, so a picture that fails to load
        // never reaches setBackground and the old background stays.
        setBackground(path, path.empty() ? nullptr : decodeTexture(path));
    });
    return ScriptResult::none();
}

// There is no test for the current picture as in sceneBg, so a repeated call decodes again. Taking
// the image away is done by scene.popcg, not by an empty path.
ScriptResult sceneCg(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string path = textArgument(state, 1);
    runLogged("SceneAPI->cg", [&] { setCG(decodeTexture(path)); });
    return ScriptResult::none();
}

ScriptResult scenePopCg(lua_State* state) {
    expectArgumentCount(state, 0);
    runLogged("SceneAPI->popcg", [] { setCG(nullptr); });
    return ScriptResult::none();
}

// The old scene waits in this call and is never resumed: the in-game update
// starts the new one and resumes only that.
ScriptResult sceneChange(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string name = textArgument(state, 1);
    // Only the name is stored here. The script is not read until startPendingScene runs, so a
    // wrong scene name does not fail in this call.
    return waitIf(runLogged("SceneAPI->change", [&] { setPendingScene(name); }));
}

ScriptResult startSceneOnce(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string name = textArgument(state, 1);
    // Runs the new scene to its first yield, end or failure before returning here. A scene that
    // cannot be loaded throws, which skips the lines below and keeps start_scene available for
    // another try.
    startScene(name, state);
    const platform::LuaApi& lua = platform::lua();
    // Assigning nil removes the global, so later scripts no longer find start_scene; scene.change
    // is the way on from there.
    lua.lua_pushnil(state);
    lua.lua_setglobal(state, "start_scene");
    return ScriptResult::none();
}

// Audio. Effects and music play on the main channel "".

constexpr float sfxVolume = 0.65f;
constexpr float sfxPitch = 1.0f;
constexpr float bgmVolume = 0.5f;
// NaN keeps the pitch the music was made with.
constexpr float bgmPitch = std::numeric_limits<float>::quiet_NaN();

// A name that was never loaded (or was unloaded) has nothing to play or
// stop: the call does nothing but say so, and the scene goes on.
engine::Sound* loadedEffect(const std::string& name, const char* scriptName) {
    // The returned pointer leads into a map node, which stays in place while other effects are
    // loaded or unloaded, until this name itself is erased.
    const auto found = soundEffects.find(name);
    if (found != soundEffects.end()) return &found->second;
    engine::logger().warning("AudioEngine", "%s: no sound effect is loaded under '%s'", scriptName, name);
    return nullptr;
}

// A stream whose end cannot be found is most likely cut short: it plays as
// far as it decodes, and the log says so.
engine::AudioStream openAudio(const std::string& name) {
    engine::AudioStream stream(engine::getResource(name));
    if (stream.length() == platform::AudioLength::unknown) {
        engine::logger().warning("AudioEngine",
                                 "%s: the %s stream does not say how long it is, so the file may be cut "
                                 "short; it plays as far as it decodes",
                                 name, stream.formatName());
    }
    return stream;
}

// A second load of a name keeps the first sound without reading the package.
ScriptResult loadSfx(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string name = textArgument(state, 1);
    runLogged("AudioEngine", name, [&] {
        // Tested separately because openAudio would otherwise run as an argument even when
        // try_emplace then kept the old entry.
        if (soundEffects.contains(name)) return;
        // If opening or decoding throws, no entry is made, and a later play_sfx of that name logs
        // a warning.
        soundEffects.try_emplace(name, openAudio(name), std::string());
    });
    return ScriptResult::none();
}

ScriptResult playSfx(lua_State* state) {
    expectArgumentCount(state, 2);
    const std::string name = textArgument(state, 1);
    const bool loop = booleanArgument(state, 2);
    if (engine::Sound* sound = loadedEffect(name, "play_sfx")) {
        // Set on every play, since the same Sound object is used again and would otherwise keep
        // the loop setting of its last play.
        sound->setLooping(loop);
        sound->play(sfxVolume, sfxPitch, omath::vec3(0, 0, 0));
    }
    return ScriptResult::none();
}

ScriptResult stopSfx(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string name = textArgument(state, 1);
    if (engine::Sound* sound = loadedEffect(name, "stop_sfx")) sound->stop();
    return ScriptResult::none();
}

ScriptResult unloadSfx(lua_State* state) {
    expectArgumentCount(state, 1);
    // Erasing a name that is not loaded does nothing and, unlike play_sfx and stop_sfx, logs
    // nothing.
    soundEffects.erase(textArgument(state, 1));
    return ScriptResult::none();
}

// The old music stops first, so a name that fails to load leaves silence.
ScriptResult playBgm(lua_State* state) {
    expectArgumentCount(state, 1);
    const std::string name = textArgument(state, 1);
    // The move empties currentBgm first, and old is destroyed at the end of this statement, before
    // the next music is opened. backgroundMusic() therefore gives nullptr if the load below
    // throws.
    if (const std::unique_ptr<engine::Music> old = std::move(currentBgm)) old->stop();
    // Both play_bgm("") and play_bgm(nil) end here, which makes them the way to stop the music.
    if (name.empty()) return ScriptResult::none();
    currentBgm = std::make_unique<engine::Music>(openAudio(name), std::string());
    currentBgm->setLooping(true);
    currentBgm->play(bgmVolume, bgmPitch);
    return ScriptResult::none();
}

// System.

ScriptResult yieldBody(lua_State* state) {
    // The scene stays in this call until resumeScene continues it.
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
    dialogue().setSpeed(floatArgument(state, 1));
    return ScriptResult::none();
}

ScriptResult exitGame(lua_State* state) {
    expectArgumentCount(state, 0);
    engine::mainWindow().close();
    // Suspending keeps the script lines after exit() from running in this turn.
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
    // Stores false rather than erasing; for hasFlag the two are equal.
    gameFlags.insert_or_assign(textArgument(state, 1), false);
    return ScriptResult::none();
}

ScriptResult hasFlag(lua_State* state) {
    expectArgumentCount(state, 1);
    const auto found = gameFlags.find(textArgument(state, 1));
    // The end test must come first, as the iterator may only be read when the name was found.
    platform::lua().lua_pushboolean(state, found != gameFlags.end() && found->second ? 1 : 0);
    return ScriptResult::values(1);
}

// Registration: globals are closures carrying their body; table members are
// plain C functions.

void registerGlobal(lua_State* state, const char* name, ScriptBody body) {
    pushScriptFunction(state, body);
    platform::lua().lua_setglobal(state, name);
}

// Holds a finished C function instead of a ScriptBody, so registerTable can push it without an
// upvalue.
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

// initScripting calls this for each fresh state, which also brings back a start_scene that an
// earlier state had removed. The names are what scripts call, so renaming one breaks the scripts
// that use it.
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
    // Starts empty and lives in the Lua state, so it goes when the state is closed, whereas the
    // flags need forgetFlags.
    platform::luaNewTable(state);
    platform::lua().lua_setglobal(state, "_STORE");
    registerTable(state, "flags",
                  {{"set", plainScriptFunction<setFlag>},
                   {"unset", plainScriptFunction<unsetFlag>},
                   {"hasflag", plainScriptFunction<hasFlag>}});
}

void api::forgetFlags() { gameFlags.clear(); }

// Finds by string_view without building a string, thanks to the map's transparent comparison. The
// pointer is good until the name is unloaded or releaseAudio runs.
const engine::Sound* api::soundEffect(std::string_view name) {
    const auto found = soundEffects.find(name);
    return found == soundEffects.end() ? nullptr : &found->second;
}

// The pointer is not owned by the caller and ends with the next play_bgm or releaseAudio.
const engine::Music* api::backgroundMusic() { return currentBgm.get(); }

// May be called repeatedly or before anything was loaded: both steps do nothing when there is
// nothing to release.
void api::releaseAudio() {
    currentBgm.reset();
    soundEffects.clear();
}

}  // namespace runtime::scripting
