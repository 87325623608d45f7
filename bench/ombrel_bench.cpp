// Puppet library benchmarks: the JSON phase of reading a large puppet file
// against a bare simdjson parse of the same text, loading trees of growing
// size (which must grow linearly), and the frame update of a puppet whose
// parameters deform every mesh against a plain loop over the same vertices.
// Opens an off-screen GL window for the mesh buffers; run with
// SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/window.hpp"
#include "ombrel/core/param/binding.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/fmt/json.hpp"
#include "ombrel/fmt/package.hpp"
#include "platform/format.hpp"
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
        // As simdjson itself parses a std::string: in place when its spare capacity pads it.
        const auto document = ombrel::json::Document::parse(text, text.capacity() - text.size());
        auto puppet = ombrel::deserializePuppet(document.root());
        benchmark::DoNotOptimize(puppet.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The part of the JSON phase after the parse: nodes and meshes read from the
// parsed document, checked and uploaded.
void PuppetFromDocument(benchmark::State& state) {
    const std::string& text = meshText();
    const auto document = ombrel::json::Document::parse(text, text.capacity() - text.size());
    for (auto _ : state) {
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

// 200 meshes of 100 vertices under the root, and 50 parameters (every other
// one two-axis, three axis points per axis) each deforming four of the meshes
// with every keypoint set: every mesh gets one deformation per frame.
class DeformedPuppet {
public:
    static constexpr int meshCount = 200;
    static constexpr int verticesPerMesh = 100;
    static constexpr int parameterCount = 50;

    DeformedPuppet() {
        for (int m = 0; m < meshCount; ++m) {
            ombrel::MeshData mesh;
            for (int v = 0; v < verticesPerMesh; ++v) {
                mesh.vertices.emplace_back(static_cast<float>(v % 10), static_cast<float>(v / 10));
            }
            for (std::uint16_t row = 0; row < 9; ++row) {
                for (std::uint16_t column = 0; column < 9; ++column) {
                    const auto corner = static_cast<std::uint16_t>(row * 10 + column);
                    mesh.indices.insert(mesh.indices.end(),
                                        {corner, static_cast<std::uint16_t>(corner + 1),
                                         static_cast<std::uint16_t>(corner + 10)});
                }
            }
            meshes.push_back(&ombrel::Drawable::createWithMesh<testing_support::MeshNode>(
                puppet.root(), static_cast<std::uint32_t>(1000 + m), std::move(mesh)));
        }
        for (int p = 0; p < parameterCount; ++p) {
            const bool twoAxes = p % 2 == 1;
            auto parameter = std::make_unique<ombrel::Parameter>(platform::format("p%s", p), twoAxes);
            parameter->setAxisPoints(0, {0, 0.5f, 1});
            if (twoAxes) parameter->setAxisPoints(1, {0, 0.5f, 1});
            for (int b = 0; b < meshCount / parameterCount; ++b) {
                ombrel::Node& target = *meshes[static_cast<std::size_t>(p * (meshCount / parameterCount) + b)];
                auto& binding = dynamic_cast<ombrel::DeformationParameterBinding&>(
                    parameter->addBinding(parameter->createBinding(target, "deform", false)));
                for (std::uint32_t x = 0; x < parameter->axisPointCount(0); ++x) {
                    for (std::uint32_t y = 0; y < parameter->axisPointCount(1); ++y) {
                        for (int v = 0; v < verticesPerMesh; ++v) {
                            binding.valueAt(omath::vec2u(x, y)).offsets[static_cast<std::size_t>(v)] =
                                omath::vec2(static_cast<float>(x) - 1, static_cast<float>(y) + static_cast<float>(v % 3));
                        }
                        binding.isSetRef()[x][y] = true;
                    }
                }
            }
            puppet.parameters.push_back(std::move(parameter));
        }
    }

    // Moves every parameter a little, as a running game does.
    void step() {
        ++frame_;
        for (std::size_t p = 0; p < puppet.parameters.size(); ++p) {
            const float t = static_cast<float>(frame_) * 0.01f + static_cast<float>(p);
            puppet.parameters[p]->value = omath::vec2(0.5f + 0.45f * std::sin(t), 0.5f + 0.45f * std::cos(t));
        }
    }

    ombrel::Puppet puppet;
    std::vector<testing_support::MeshNode*> meshes;

private:
    int frame_ = 0;
};

DeformedPuppet& deformedPuppet() {
    static DeformedPuppet puppet;
    return puppet;
}

void PuppetUpdate(benchmark::State& state) {
    DeformedPuppet& fixture = deformedPuppet();
    for (auto _ : state) {
        fixture.step();
        fixture.puppet.update();
    }
    state.counters["vertices"] = DeformedPuppet::meshCount * DeformedPuppet::verticesPerMesh;
}

// The floor for the same data: one offset added to every vertex's deformation.
void PlainOffsetLoop(benchmark::State& state) {
    DeformedPuppet& fixture = deformedPuppet();
    const omath::vec2 offset(0.25f, -0.5f);
    for (auto _ : state) {
        for (testing_support::MeshNode* mesh : fixture.meshes) {
            for (omath::vec2& d : mesh->deformation) d += offset;
        }
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = DeformedPuppet::meshCount * DeformedPuppet::verticesPerMesh;
}

BENCHMARK(BareSimdjsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(PuppetJsonPhase)->Unit(benchmark::kMillisecond);
BENCHMARK(PuppetFromDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPuppetFile)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PuppetUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainOffsetLoop)->Unit(benchmark::kMicrosecond);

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
