// One frame of the in-game state, update then draw, into the game
// framebuffer with a background, the puppet scene of an empty stage, the
// speech box and a full line of markup text on screen (colour, wave, shake;
// the line completely revealed). Google Benchmark times it;
// `bench_ingame --frames N` instead runs N frames inside runFrames, for an
// instruction count per frame under callgrind:
//
//     LP_NUM_THREADS=0 valgrind --tool=callgrind --toggle-collect='*runFrames*'
//         bench_ingame --frames 100      (one command line)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/window.hpp"
#include "engine/game.hpp"
#include "engine/input/keyboard.hpp"
#include "engine/pak/package.hpp"
#include "engine/render/batcher.hpp"
#include "engine/render/fbo.hpp"
#include "engine/render/texture/atlas.hpp"
#include "ombrel/clock.hpp"
#include "ombrel/core/renderer.hpp"
#include "platform/file.hpp"
#include "platform/gl.hpp"
#include "runtime/ingame.hpp"
#include "runtime/scripting/scripting.hpp"
#include "support/game_loop.hpp"
#include "support/packages.hpp"
#include "support/scratch.hpp"
#include "window.hpp"

namespace {

constexpr const char* markupLine =
    "\xC2\xA7"
    "cFF3030FFThe lanterns\xC2\xA7r sway \xC2\xA7wgently in the wind\xC2\xA7w, "
    "\xC2\xA7ssomething rustles\xC2\xA7s in the hedge and the night goes on.";

// The example game's speech box.
std::string speechBox() {
    const platform::Bytes bytes = platform::readFile(OM_CONTENT_DIR "/ui/speechbox.png");
    return {bytes.begin(), bytes.end()};
}

struct Scene {
    support::ScratchDirectory scratch;
    std::unique_ptr<runtime::InGameState> state;
    engine::KeyboardState noKeys{};

    Scene() {
        engine::createSpriteBatch();
        engine::createAtlasCollection();
        ombrel::initPuppetRenderer();
        testing_support::makeGameFramebuffer(omath::vec2i(960, 540));
        ombrel::setTimeSource(engine::currentTime);
        support::writePackage(scratch / "plpak" / "bench.pak",
                              {{"bootstrap", "function bootstrap() start_scene('line') end"},
                               {"scenes/line", std::string("think('") + markupLine + "')"},
                               {"ui/speechbox", speechBox()}},
                              scratch / "sources");
        engine::loadPaks(scratch.path());
        runtime::scripting::initScripting();
        state = std::make_unique<runtime::InGameState>();
        const std::vector<std::uint8_t> dusk(64 * 64 * 4, 0x80);
        runtime::setBackground("dusk", std::make_shared<engine::Texture>(dusk, 64, 64));
        // The line completely revealed and the fade over; then one frame
        // drawn, so that the glyphs are cached before timing.
        runtime::dialogue().skip();
        for (int i = 0; i < 45; ++i) state->updateWithKeys(noKeys);
        frame();
    }

    void frame() {
        engine::Framebuffer& framebuffer = engine::gameFramebuffer();
        framebuffer.begin();
        platform::gl().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        state->updateWithKeys(noKeys);
        state->draw();
        framebuffer.end();
        platform::gl().glFinish();
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

void inGameFrame(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) s.frame();
}

[[gnu::noinline]] void runFrames(Scene& s, int frames) {
    for (int i = 0; i < frames; ++i) s.frame();
}

}  // namespace

BENCHMARK(inGameFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (!bench::openWindowWithFonts("In-game benchmark", 960, 540)) {
        std::fprintf(stderr, "ingame_bench: no window with OpenGL and FreeType\n");
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--frames") == 0) {
        runFrames(scene(), std::atoi(argv[2]));
        std::_Exit(0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);
}
