// The cost of one scene step: resuming a scene coroutine up to its next call
// of a waiting script function (`yield`, or `think`, which also sets the
// dialogue's line), through the scripting host and its binding layer, against
// a bare lua_resume / lua_yieldk round trip of the same script in the same
// run. "step" is CPU time per resume.
#include <benchmark/benchmark.h>

#include <string_view>

#include "engine/pak/package.hpp"
#include "platform/lua.hpp"
#include "runtime/ingame.hpp"
#include "runtime/scripting/scripting.hpp"
#include "support/packages.hpp"
#include "support/scratch.hpp"

namespace {

constexpr int steps = 10000;
constexpr std::string_view sceneScript = "for i = 1, 10000 do yield() end";
constexpr std::string_view thinkScript = "for i = 1, 10000 do think('The lanterns sway in the wind.') end";

void countSteps(benchmark::State& state) {
    state.counters["step"] = benchmark::Counter(static_cast<double>(state.iterations()) * steps,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each iteration starts the scene (untimed: it runs to the first wait),
// then resumes it 10,000 times: 9,999 steps to the next wait and the last
// one to the scene's end.
void sceneSteps(benchmark::State& state, std::string_view script) {
    support::ScratchDirectory scratch;
    support::writePackage(scratch / "plpak" / "bench.pak", {{"scenes/loop", std::string(script)}},
                          scratch / "sources");
    engine::unloadPaks();
    engine::loadPaks(scratch.path());
    runtime::scripting::initScripting();
    runtime::resetDialogue();
    for (auto _ : state) {
        state.PauseTiming();
        runtime::scripting::startScene("loop");
        state.ResumeTiming();
        for (int i = 0; i < steps; ++i) runtime::scripting::resumeScene();
    }
    countSteps(state);
    runtime::scripting::closeScripting();
    engine::unloadPaks();
}

void sceneStepThroughTheHost(benchmark::State& state) { sceneSteps(state, sceneScript); }

void sceneStepThroughThink(benchmark::State& state) { sceneSteps(state, thinkScript); }

int bareYield(lua_State* state) { return platform::luaYield(state, 0); }

void bareResumeYieldRoundTrip(benchmark::State& state) {
    if (platform::loadLua() != platform::LoadResult::loaded) {
        state.SkipWithError("Lua not found");
        return;
    }
    const platform::LuaApi& lua = platform::lua();
    lua_State* main = lua.luaL_newstate();
    lua.lua_pushcclosure(main, bareYield, 0);
    lua.lua_setglobal(main, "yield");
    for (auto _ : state) {
        state.PauseTiming();
        lua_State* thread = lua.lua_newthread(main);
        if (platform::luaLoadBuffer(thread, sceneScript.data(), sceneScript.size(), "loop") != LUA_OK) {
            state.SkipWithError("the scene does not load");
            break;
        }
        lua.lua_resume(thread, nullptr, 0);
        state.ResumeTiming();
        for (int i = 0; i < steps; ++i) lua.lua_resume(thread, nullptr, 0);
        state.PauseTiming();
        platform::luaPop(main, 1);
        state.ResumeTiming();
    }
    countSteps(state);
    lua.lua_close(main);
}

}  // namespace

BENCHMARK(sceneStepThroughTheHost)->Unit(benchmark::kMicrosecond);
BENCHMARK(sceneStepThroughThink)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareResumeYieldRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
