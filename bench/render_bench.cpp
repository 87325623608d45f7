// The sprite batch's CPU time per sprite for a frame of 10,000 sprites (one
// full batch) drawn into the game framebuffer on an off-screen window: once
// for queueing the quads alone, once for the whole frame with the upload and
// the draw call, in which Mesa's software renderer does its vertex work on
// the calling thread (its rasteriser threads are not counted). And the time
// and memory a new blank atlas page takes until the driver is done with it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/window.hpp"
#include "engine/render/batcher.hpp"
#include "engine/render/fbo.hpp"
#include "engine/render/texture.hpp"
#include "platform/gl.hpp"
#include "platform/sdl.hpp"

namespace {

constexpr int spritesPerFrame = 10000;

struct Sprite {
    omath::vec4 area;
    float rotation;
    omath::vec4 color;
};

// The window, the engine's batch, a texture and a fixed set of sprites.
class Scene {
  public:
    Scene() {
        // No display is needed: SDL renders off-screen unless told otherwise.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (platform::loadSdl() != platform::LoadResult::loaded ||
            platform::sdl().SDL_Init(SDL_INIT_VIDEO) != 0) {
            fail("SDL2 could not start its video subsystem");
        }
        engine::setMainWindow(std::make_unique<engine::Window>("Render benchmark", 960, 540));
        engine::mainWindow().makeCurrent();
        const platform::SdlApi& sdl = platform::sdl();
        if (platform::loadGl(sdl.SDL_GL_GetCurrentContext() != nullptr, [&sdl](const char* name) {
                return sdl.SDL_GL_GetProcAddress(name);
            }) != platform::GlLoadResult::loaded) {
            fail("OpenGL could not be loaded");
        }
        engine::createSpriteBatch();
        target_ = std::make_unique<engine::Framebuffer>(engine::mainWindow(), omath::vec2i(960, 540));
        texture_ = std::make_unique<engine::Texture>(std::vector<std::uint8_t>(64 * 64 * 4, 200), 64, 64);
        std::mt19937 random(12);
        std::uniform_real_distribution<float> x(0, 928);
        std::uniform_real_distribution<float> y(0, 508);
        std::uniform_real_distribution<float> unit(0, 1);
        for (int i = 0; i < spritesPerFrame; ++i) {
            sprites_.push_back({omath::vec4(x(random), y(random), 32, 32), unit(random) * 6.28f,
                                omath::vec4(unit(random), unit(random), unit(random), 1)});
        }
    }
    ~Scene() {
        texture_.reset();
        target_.reset();
        engine::destroySpriteBatch();
        engine::destroyMainWindow();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void queue(bool rotated) const {
        target_->begin();
        engine::SpriteBatch& batch = engine::spriteBatch();
        for (const Sprite& sprite : sprites_) {
            batch.draw(*texture_, sprite.area, {}, {16, 16}, rotated ? sprite.rotation : 0, 0, sprite.color);
        }
    }

    static void submit() {
        engine::spriteBatch().flush();
        // Waiting for the rasteriser blocks without using CPU time here.
        platform::gl().glFinish();
    }

  private:
    [[noreturn]] static void fail(const char* message) {
        std::fprintf(stderr, "%s\n", message);
        std::exit(1);
    }

    std::unique_ptr<engine::Framebuffer> target_;
    std::unique_ptr<engine::Texture> texture_;
    std::vector<Sprite> sprites_;
};

enum class Part { queueing, wholeFrame };

void spriteFrame(benchmark::State& state, const Scene& scene, bool rotated, Part part) {
    // While only the queueing is timed, an empty scissor box spares the
    // untimed draw its pixels.
    const platform::GlApi& gl = platform::gl();
    gl.glScissor(0, 0, 0, 0);
    if (part == Part::queueing) gl.glEnable(GL_SCISSOR_TEST);
    for (auto _ : state) {
        scene.queue(rotated);
        if (part == Part::queueing) state.PauseTiming();
        Scene::submit();
        if (part == Part::queueing) state.ResumeTiming();
    }
    gl.glDisable(GL_SCISSOR_TEST);
    state.counters["per_sprite"] = benchmark::Counter(
        spritesPerFrame, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * spritesPerFrame);
}

// Resident memory of this process in MiB (Linux), 0 where it cannot be read.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return resident * 4096.0 / (1024.0 * 1024.0);
}

// An 8192 × 8192 RGBA page, made blank and released each pass. The memory
// counter is what the first page adds to the process: the driver releases
// a page's storage some time after it is deleted.
void blankAtlasPage(benchmark::State& state) {
    double added = -1;
    for (auto _ : state) {
        const double before = residentMiB();
        const engine::Texture page = engine::Texture::blank(8192, 8192, 4, 4);
        platform::gl().glFinish();
        if (added < 0) added = residentMiB() - before;
    }
    state.counters["resident_mib"] = added;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const Scene scene;
    const struct {
        const char* name;
        bool rotated;
        Part part;
    } runs[] = {
        {"SpriteBatch/queue_10000_sprites", false, Part::queueing},
        {"SpriteBatch/queue_10000_rotated_sprites", true, Part::queueing},
        {"SpriteBatch/frame_of_10000_sprites", false, Part::wholeFrame},
        {"SpriteBatch/frame_of_10000_rotated_sprites", true, Part::wholeFrame},
    };
    for (const auto& run : runs) {
        benchmark::RegisterBenchmark(run.name, spriteFrame, std::cref(scene), run.rotated, run.part)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("Texture/blank_atlas_page_8192", blankAtlasPage)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
