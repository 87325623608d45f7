// One frame of the in-game state, update then draw, into the game
// framebuffer with a background, the puppet scene of an empty stage, the
// speech box and a full line of markup text on screen (colour, wave, shake;
// the line completely revealed). Google Benchmark times it;
// `bench_ingame --frames N` instead runs N frames inside runFrames, for an
// instruction count per frame under callgrind (`--frames N SHAPE`: with ten
// characters of that shape on stage):
//
//     LP_NUM_THREADS=0 valgrind --tool=callgrind --toggle-collect='*runFrames*'
//         bench_ingame --frames 100      (one command line)
//
// The same frame with characters on stage, for puppets of several shapes
// (the example game's figures, many small parts, a few large meshes, a mask
// on every part, composites): each iteration draws one frame with two
// characters on stage and one with ten, so that their ratio holds on a
// loaded machine; these frames are the game loop's, shown in the window.
// Reported per frame: the wall time, and the CPU time of the whole process
// (Mesa's rasteriser threads included) and of the main thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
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
#include "platform/format.hpp"
#include "platform/gl.hpp"
#include "platform/image.hpp"
#include "runtime/elements/character.hpp"
#include "runtime/ingame.hpp"
#include "runtime/scripting/scripting.hpp"
#include "support/game_loop.hpp"
#include "support/packages.hpp"
#include "support/scratch.hpp"
#include "tools/puppet_writer/container.hpp"
#include "window.hpp"

namespace {

constexpr const char* markupLine =
    "\xC2\xA7"
    "cFF3030FFThe lanterns\xC2\xA7r sway \xC2\xA7wgently in the wind\xC2\xA7w, "
    "\xC2\xA7ssomething rustles\xC2\xA7s in the hedge and the night goes on.";

std::string fileText(const std::string& path) {
    const platform::Bytes bytes = platform::readFile(path);
    return {bytes.begin(), bytes.end()};
}

// Puppet models of other shapes than the example game's, in the figure's
// frame: 700 units wide (x from -350), 1040 high (y from -1040 to 0).
namespace shapes {

constexpr std::uint32_t noTexture = 4294967295u;

struct Box {
    float x0, y0, x1, y1;
};

// A grid of `columns` by `rows` vertices over the box, texture upright.
std::string gridMesh(const Box& box, int columns, int rows) {
    std::string verts;
    std::string uvs;
    std::string indices;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const float u = static_cast<float>(c) / static_cast<float>(columns - 1);
            const float v = static_cast<float>(r) / static_cast<float>(rows - 1);
            if (!verts.empty()) verts += ',';
            if (!uvs.empty()) uvs += ',';
            verts +=
                platform::format("%s,%s", box.x0 + (box.x1 - box.x0) * u, box.y0 + (box.y1 - box.y0) * v);
            uvs += platform::format("%s,%s", u, v);
        }
    }
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            const int a = r * columns + c;
            for (const int corner : {a, a + 1, a + columns, a + 1, a + columns + 1, a + columns}) {
                if (!indices.empty()) indices += ',';
                indices += std::to_string(corner);
            }
        }
    }
    return platform::format(R"({"verts":[%s],"uvs":[%s],"indices":[%s],"origin":[0,0],"grid_axes":[]})",
                            verts, uvs, indices);
}

std::string quad(const Box& box) { return gridMesh(box, 2, 2); }

struct MaskRef {
    std::uint32_t source;
    bool dodge;
};

std::string masksJson(const std::vector<MaskRef>& masks) {
    std::string out;
    for (const MaskRef& mask : masks) {
        if (!out.empty()) out += ',';
        out +=
            platform::format(R"({"source":%s,"mode":"%s"})", mask.source, mask.dodge ? "DodgeMask" : "Mask");
    }
    return "[" + out + "]";
}

struct PartSpec {
    std::uint32_t uuid = 0;
    std::string mesh = {};
    std::uint32_t texture = 0;
    float zsort = 0;
    std::vector<MaskRef> masks = {};
    const char* blend = "Normal";
    float opacity = 1;
};

std::string part(const PartSpec& spec) {
    return platform::format(R"({"uuid":%s,"name":"p%s","type":"Part","enabled":true,"zsort":%s,"mesh":%s,)"
                            R"("textures":[%s,%s,%s],"blend_mode":"%s","tint":[1,1,1],"screenTint":[0,0,0],)"
                            R"("emissionStrength":1,"masks":%s,"mask_threshold":0.5,"opacity":%s})",
                            spec.uuid, spec.uuid, spec.zsort, spec.mesh, spec.texture, noTexture, noTexture,
                            spec.blend, masksJson(spec.masks), spec.opacity);
}

std::string maskNode(std::uint32_t uuid, const Box& box) {
    return platform::format(R"({"uuid":%s,"name":"m%s","type":"Mask","enabled":true,"zsort":0,"mesh":%s})",
                            uuid, uuid, quad(box));
}

std::string composite(std::uint32_t uuid, float zsort, const char* blend, float opacity,
                      const std::vector<MaskRef>& masks, const std::vector<std::string>& children) {
    std::string list;
    for (const std::string& child : children) list += (list.empty() ? "" : ",") + child;
    return platform::format(
        R"({"uuid":%s,"name":"c%s","type":"Composite","enabled":true,"zsort":%s,"blend_mode":"%s",)"
        R"("opacity":%s,"mask_threshold":0.5,"tint":[1,1,1],"screenTint":[0,0,0],)"
        R"("propagate_meshgroup":false,"masks":%s,"children":[%s]})",
        uuid, uuid, zsort, blend, opacity, masksJson(masks), list);
}

std::string model(const std::vector<std::string>& children) {
    std::string list;
    for (const std::string& child : children) list += (list.empty() ? "" : ",") + child;
    return R"({"meta":{"name":"Bench figure","version":"1.0"},)"
           R"("physics":{"pixelsPerMeter":1000,"gravity":9.8},)"
           R"("nodes":{"uuid":1,"name":"Root","type":"Node","enabled":true,"zsort":0,"children":[)" +
           list + R"(]},"param":[]})";
}

constexpr std::uint32_t bodyUuid = 10;
const Box bodyBox{-350, -1040, 350, 0};

// Texture 0 is opaque, texture 1 a disc with soft edges (transparent corners).
std::string body() { return part({.uuid = bodyUuid, .mesh = quad(bodyBox), .texture = 0, .zsort = 1}); }

// A square of `side` at the i-th place of a grid of `perRow` across the body.
Box tile(int i, int perRow, float side) {
    const float step = 700.0f / static_cast<float>(perRow);
    const float x = -350 + step * static_cast<float>(i % perRow) + (step - side) / 2;
    const float y = -1000 + step * static_cast<float>(i / perRow);
    return {x, y, x + side, y + side};
}

// Eighty small quads over the body.
std::string manySmall() {
    std::vector<std::string> nodes{body()};
    for (int i = 0; i < 80; ++i) {
        nodes.push_back(part({.uuid = static_cast<std::uint32_t>(100 + i),
                              .mesh = quad(tile(i, 8, 70)),
                              .texture = 1,
                              .zsort = -static_cast<float>(i) / 100}));
    }
    return model(nodes);
}

// Four meshes of 24 by 32 vertices each covering most of the body.
std::string fewLarge() {
    std::vector<std::string> nodes{body()};
    for (int i = 0; i < 4; ++i) {
        const auto inset = static_cast<float>(i) * 40;
        nodes.push_back(
            part({.uuid = static_cast<std::uint32_t>(100 + i),
                  .mesh = gridMesh({-330 + inset, -1020 + inset, 330 - inset, -20 - inset}, 24, 32),
                  .texture = static_cast<std::uint32_t>(i % 2),
                  .zsort = -static_cast<float>(i),
                  .opacity = 0.8f}));
    }
    return model(nodes);
}

// Forty parts, every one masked: clipped to the body (a part as mask
// source), every second one also cut by a dodge mask node, every third
// clipped to a mask node instead of the body.
std::string maskedEverywhere() {
    std::vector<std::string> nodes{body()};
    for (int i = 0; i < 40; ++i) {
        const Box box = tile(i, 5, 120);
        const auto maskUuid = static_cast<std::uint32_t>(500 + i);
        std::vector<MaskRef> masks;
        if (i % 3 == 2) {
            nodes.push_back(maskNode(maskUuid, {box.x0 + 10, box.y0 + 10, box.x1 - 10, box.y1 - 10}));
            masks.push_back({maskUuid, false});
        } else {
            masks.push_back({bodyUuid, false});
        }
        if (i % 2 == 1) {
            const auto dodgeUuid = static_cast<std::uint32_t>(600 + i);
            nodes.push_back(maskNode(dodgeUuid, {box.x0 + 40, box.y0 + 40, box.x1 - 40, box.y1 - 40}));
            masks.push_back({dodgeUuid, true});
        }
        nodes.push_back(part({.uuid = static_cast<std::uint32_t>(100 + i),
                              .mesh = quad(box),
                              .texture = 1,
                              .zsort = -static_cast<float>(i) / 100,
                              .masks = masks}));
    }
    return model(nodes);
}

// Six composites of six parts each: blend modes, opacity, masks on the
// composite and on the parts inside it.
std::string composites() {
    std::vector<std::string> nodes{body()};
    const char* blends[] = {"Normal", "Multiply", "Screen"};
    for (int c = 0; c < 6; ++c) {
        std::vector<std::string> children;
        for (int i = 0; i < 6; ++i) {
            const int index = c * 6 + i;
            std::vector<MaskRef> masks;
            if (c == 3) masks.push_back({bodyUuid, false});
            children.push_back(part({.uuid = static_cast<std::uint32_t>(100 + index),
                                     .mesh = quad(tile(index, 6, 150)),
                                     .texture = static_cast<std::uint32_t>(index % 2),
                                     .zsort = -static_cast<float>(i) / 10,
                                     .masks = masks}));
        }
        std::vector<MaskRef> masks;
        if (c % 3 == 2) masks.push_back({bodyUuid, false});
        nodes.push_back(composite(static_cast<std::uint32_t>(300 + c), -static_cast<float>(c) - 1,
                                  blends[c % 3], c % 2 == 0 ? 0.75f : 1.0f, masks, children));
    }
    return model(nodes);
}

// RGBA, premultiplied: an opaque grey-green, and a warm disc whose edge
// fades out over a few texels.
std::vector<std::uint8_t> texture(int index, int side) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double alpha = 1;
            if (index == 1) {
                const double dx = (x + 0.5) / side - 0.5;
                const double dy = (y + 0.5) / side - 0.5;
                alpha = std::clamp((0.5 - std::sqrt(dx * dx + dy * dy)) * side / 4, 0.0, 1.0);
            }
            const std::array<double, 3> color =
                index == 0 ? std::array<double, 3>{0.4, 0.6, 0.5} : std::array<double, 3>{0.9, 0.5, 0.3};
            for (const double channel : color)
                pixels.push_back(static_cast<std::uint8_t>(channel * alpha * 255));
            pixels.push_back(static_cast<std::uint8_t>(alpha * 255));
        }
    }
    return pixels;
}

std::string puppetFile(std::string json) {
    puppet_writer::Container container;
    container.json = std::move(json);
    for (int index = 0; index < 2; ++index) {
        container.textures.push_back({platform::encodePng(128, 128, 4, texture(index, 128)), 0});
    }
    const std::vector<std::uint8_t> bytes = puppet_writer::writeContainer(container);
    return {bytes.begin(), bytes.end()};
}

}  // namespace shapes

struct Shape {
    const char* name;
    // Two models for the figure (its two characters), one for the others.
    std::vector<std::string> models;
};

const std::vector<Shape>& stageShapes() {
    static const std::vector<Shape> list = {
        {"figure", {"chars/mira", "chars/theo"}}, {"many_small", {"bench/many_small"}},
        {"few_large", {"bench/few_large"}},       {"masked", {"bench/masked"}},
        {"composites", {"bench/composites"}},
    };
    return list;
}

struct Scene {
    support::ScratchDirectory scratch;
    std::unique_ptr<runtime::InGameState> state;
    engine::KeyboardState noKeys{};
    double time = 1;

    Scene() {
        engine::createSpriteBatch();
        engine::createAtlasCollection();
        ombrel::initPuppetRenderer();
        testing_support::makeGameFramebuffer(omath::vec2i(960, 540));
        ombrel::setTimeSource(engine::currentTime);
        support::writePackage(scratch / "plpak" / "bench.pak",
                              {{"bootstrap", "function bootstrap() start_scene('line') end"},
                               {"scenes/line", std::string("think('") + markupLine + "')"},
                               {"ui/speechbox", fileText(OM_CONTENT_DIR "/ui/speechbox.png")},
                               {"chars/mira", fileText(OM_CONTENT_DIR "/chars/mira.puppet")},
                               {"chars/theo", fileText(OM_CONTENT_DIR "/chars/theo.puppet")},
                               {"bench/many_small", shapes::puppetFile(shapes::manySmall())},
                               {"bench/few_large", shapes::puppetFile(shapes::fewLarge())},
                               {"bench/masked", shapes::puppetFile(shapes::maskedEverywhere())},
                               {"bench/composites", shapes::puppetFile(shapes::composites())}},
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

    // The state's frame into the game framebuffer, at sixty frames a second
    // of game time whatever the real time is; with `shown`, also what the
    // game loop does next: that framebuffer onto the cleared window, and the
    // swap.
    void frame(bool shown = false) {
        const platform::GlApi& gl = platform::gl();
        engine::Framebuffer& framebuffer = engine::gameFramebuffer();
        framebuffer.begin();
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        state->updateWithKeys(noKeys);
        time += 1.0 / 60;
        state->drawAt(time, 1.0f / 60);
        framebuffer.end();
        if (shown) {
            gl.glClearColor(0, 0, 0, 0);
            gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            framebuffer.renderToScreen();
            engine::mainWindow().swapBuffers();
        }
        gl.glFinish();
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

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Ten characters of one shape, shown in the three stage slots. The frame
// with two takes the puppets of the other eight away: a character without
// a puppet is neither updated nor drawn.
class Stage {
  public:
    static constexpr int cast = 10;
    static constexpr int fewOnStage = 2;

    explicit Stage(const Shape& shape) {
        for (int i = 0; i < cast; ++i) {
            runtime::Character& character = runtime::defineCharacter(
                platform::format("c%s", i), shape.models[static_cast<std::size_t>(i) % shape.models.size()]);
            character.shown = true;
            character.alpha = 1;
            character.slot = i % 3;
            characters_.push_back(&character);
        }
        parked_.resize(cast);
    }
    ~Stage() { runtime::forgetCharacters(); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void show(int count) {
        for (int i = fewOnStage; i < cast; ++i) {
            std::unique_ptr<ombrel::Puppet>& onStage = characters_[static_cast<std::size_t>(i)]->puppet;
            std::unique_ptr<ombrel::Puppet>& aside = parked_[static_cast<std::size_t>(i)];
            if ((i < count) != (onStage != nullptr)) std::swap(onStage, aside);
        }
    }

  private:
    std::vector<runtime::Character*> characters_;
    std::vector<std::unique_ptr<ombrel::Puppet>> parked_;
};

struct FrameCost {
    double wall = 0;
    // The whole process's, and the main thread's alone.
    double cpu = 0;
    double mainCpu = 0;

    FrameCost& operator+=(const FrameCost& other) {
        wall += other.wall;
        cpu += other.cpu;
        mainCpu += other.mainCpu;
        return *this;
    }
};

FrameCost timedFrame(Scene& s) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double mainStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    s.frame(true);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    return {wall.count(), cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart,
            cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart};
}

// Kept while the benchmark library calls the same shape's benchmark again.
Stage& stageOf(const Shape& shape, Scene& s) {
    static const Shape* current = nullptr;
    static std::unique_ptr<Stage> stage;
    if (current == &shape) return *stage;
    stage.reset();
    stage = std::make_unique<Stage>(shape);
    current = &shape;
    // The characters slide to their slots and every program is built.
    for (int i = 0; i < 20; ++i) {
        stage->show(i % 2 == 0 ? Stage::cast : Stage::fewOnStage);
        s.frame(true);
    }
    return *stage;
}

void stageFrames(benchmark::State& state, const Shape* shape) {
    Scene& s = scene();
    Stage& stage = stageOf(*shape, s);
    FrameCost few;
    FrameCost many;
    for (auto _ : state) {
        stage.show(Stage::fewOnStage);
        const FrameCost a = timedFrame(s);
        stage.show(Stage::cast);
        const FrameCost b = timedFrame(s);
        few += a;
        many += b;
        state.SetIterationTime(a.wall + b.wall);
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["wall_ms_2"] = few.wall / frames * 1e3;
    state.counters["wall_ms_10"] = many.wall / frames * 1e3;
    state.counters["cpu_ms_2"] = few.cpu / frames * 1e3;
    state.counters["cpu_ms_10"] = many.cpu / frames * 1e3;
    state.counters["main_cpu_ms_2"] = few.mainCpu / frames * 1e3;
    state.counters["main_cpu_ms_10"] = many.mainCpu / frames * 1e3;
    // The frame rate with ten characters as a part of the rate with two.
    state.counters["fps_10_per_2"] = few.wall / many.wall;
    state.counters["cpu_10_per_2"] = many.cpu / few.cpu;
}

}  // namespace

BENCHMARK(inGameFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (!bench::openWindowWithFonts("In-game benchmark", 960, 540)) {
        std::fprintf(stderr, "ingame_bench: no window with OpenGL and FreeType\n");
        return 1;
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--frames") == 0) {
        Scene& s = scene();
        if (argc == 4) {
            const auto& list = stageShapes();
            const auto shape = std::find_if(list.begin(), list.end(), [&](const Shape& each) {
                return std::strcmp(each.name, argv[3]) == 0;
            });
            if (shape == list.end()) {
                std::fprintf(stderr, "ingame_bench: no shape %s\n", argv[3]);
                return 1;
            }
            stageOf(*shape, s).show(Stage::cast);
        }
        runFrames(s, std::atoi(argv[2]));
        std::_Exit(0);
    }
    for (const Shape& shape : stageShapes()) {
        benchmark::RegisterBenchmark((std::string("stageFrames/") + shape.name).c_str(), stageFrames, &shape)
            ->UseManualTime()
            ->MinTime(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);
}
