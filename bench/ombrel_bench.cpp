// Puppet library benchmarks: the JSON phase of reading a large puppet file
// against a bare simdjson parse of the same text, and loading trees of
// growing size (which must grow linearly). Opens an off-screen GL window for
// the mesh buffers; run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/window.hpp"
#include "ombrel/fmt/json.hpp"
#include "ombrel/fmt/package.hpp"
#include "platform/gl.hpp"
#include "platform/sdl.hpp"
#include "support/puppet_mesh_node.hpp"
#include "tools/puppet_writer/container.hpp"

namespace {

bool openGlWindow() {
    if (platform::loadSdl() != platform::LoadResult::loaded) return false;
    const platform::SdlApi& sdl = platform::sdl();
    if (sdl.SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    engine::setMainWindow(std::make_unique<engine::Window>("Bench", 64, 64));
    engine::mainWindow().makeCurrent();
    return platform::loadGl(sdl.SDL_GL_GetCurrentContext() != nullptr, [&sdl](const char* name) {
               return sdl.SDL_GL_GetProcAddress(name);
           }) == platform::GlLoadResult::loaded;
}

void appendNode(std::string& out, std::uint32_t uuid, const char* type) {
    char head[96];
    std::snprintf(head, sizeof head, R"({"uuid":%u,"name":"n%u","type":"%s")", uuid, uuid, type);
    out += head;
    out += R"(,"enabled":true,"zsort":0.5,"transform":{"trans":[1.5,2.25,0],"rot":[0,0,0.125],)"
           R"("scale":[1,1]},"lockToRoot":false)";
}

// 500 meshes of 600 vertices each under the root: about 10 MB of JSON.
std::string largeMeshPuppet() {
    std::string out = R"({"meta":{"name":"Bench","version":"1"},"physics":null,"nodes":)";
    appendNode(out, 1, "Node");
    out += R"(,"children":[)";
    char number[32];
    for (std::uint32_t m = 0; m < 500; ++m) {
        if (m) out += ',';
        appendNode(out, 100 + m, "MeshNode");
        out += R"(,"mesh":{"verts":[)";
        const int vertices = 600;
        for (int v = 0; v < vertices; ++v) {
            std::snprintf(number, sizeof number, "%s%.4f,%.4f", v ? "," : "", v * 0.731 + m, v * 0.277 - m);
            out += number;
        }
        out += R"(],"uvs":[)";
        for (int v = 0; v < vertices; ++v) {
            std::snprintf(number, sizeof number, "%s%.5f,%.5f", v ? "," : "", v / 600.0, 1 - v / 600.0);
            out += number;
        }
        out += R"(],"indices":[)";
        for (int t = 0; t + 2 < vertices; ++t) {
            std::snprintf(number, sizeof number, "%s%d,%d,%d", t ? "," : "", t, t + 1, t + 2);
            out += number;
        }
        out += R"(],"origin":[0,0],"grid_axes":[]}})";
    }
    out += "]}}";
    return out;
}

// A tree of `count` plain nodes, each with up to 8 children, breadth first.
std::string nodeTree(std::size_t count) {
    std::string out = R"({"meta":{"name":"Tree","version":"1"},"nodes":)";
    std::size_t next = 1;
    const auto subtree = [&](auto& self, std::size_t depth) -> void {
        appendNode(out, static_cast<std::uint32_t>(next++), "Node");
        if (depth < 4 && next < count) {
            out += R"(,"children":[)";
            for (int c = 0; c < 8 && next < count; ++c) {
                if (c) out += ',';
                self(self, depth + 1);
            }
            out += ']';
        }
        out += '}';
    };
    // A wide first level keeps the depth small for both sizes.
    appendNode(out, static_cast<std::uint32_t>(next++), "Node");
    out += R"(,"children":[)";
    bool first = true;
    while (next < count) {
        if (!first) out += ',';
        first = false;
        subtree(subtree, 1);
    }
    out += "]}}";
    return out;
}

const std::string& meshText() {
    static const std::string text = largeMeshPuppet();
    return text;
}

void BareSimdjsonParse(benchmark::State& state) {
    const std::string& text = meshText();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["json_MB"] = static_cast<double>(text.size()) / 1e6;
}

// Parse through the JSON layer and build the puppet: every node and mesh read,
// checked and uploaded.
void PuppetJsonPhase(benchmark::State& state) {
    const std::string& text = meshText();
    for (auto _ : state) {
        const auto document = ombrel::json::Document::parse(text);
        auto puppet = ombrel::deserializePuppet(document.root());
        benchmark::DoNotOptimize(puppet.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void ReadPuppetFile(benchmark::State& state) {
    const auto file = puppet_writer::writeContainer(puppet_writer::Container{meshText(), {}, {}, false});
    for (auto _ : state) {
        auto puppet = ombrel::readPuppetFile(file);
        benchmark::DoNotOptimize(puppet.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

void LoadNodes(benchmark::State& state) {
    const std::string text = nodeTree(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto document = ombrel::json::Document::parse(text);
        auto puppet = ombrel::deserializePuppet(document.root());
        benchmark::DoNotOptimize(puppet.get());
    }
    state.counters["nodes"] = static_cast<double>(state.range(0));
}

BENCHMARK(BareSimdjsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(PuppetJsonPhase)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPuppetFile)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!openGlWindow()) {
        std::fprintf(stderr, "ombrel_bench: no OpenGL window (set SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    testing_support::registerMeshNode();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engine::destroyMainWindow();
    return 0;
}
