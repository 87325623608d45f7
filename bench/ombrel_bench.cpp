// Puppet library benchmarks: the JSON phase of reading a realistic puppet
// (parts with meshes and deformation bindings) against a bare simdjson parse of
// the same text, loading trees of growing size, also with one binding per node
// and one mask per part (which must grow linearly), and the frame update of a
// puppet whose parameters deform every mesh against a plain loop over the
// same vertices and against a hand-written loop doing the same interpolation
// and upload. Opens an off-screen GL window for the mesh buffers; run with
// SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/window.hpp"
#include "ombrel/core/nodes/mask.hpp"
#include "ombrel/core/nodes/part.hpp"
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

// Appends a number with four decimals, as editors write coordinates.
void appendNumber(std::string& out, double value) {
    char number[32];
    std::snprintf(number, sizeof number, "%.4f", value);
    out += number;
}

// A puppet as an editor saves one: `parts` parts under the root, each with a
// mesh of 300 vertices (a 15 by 20 grid with UVs and 532 triangles), and one
// parameter per five parts deforming each of them (every other parameter
// two-axis with 3 by 3 keypoints, the others with 3), every keypoint a full
// set of offsets, plus one value binding per parameter. 300 parts make about
// 16 MB of JSON, 30 about 1.6 MB.
std::string realisticPuppet(int parts) {
    constexpr int columns = 15;
    constexpr int rows = 20;
    constexpr int vertices = columns * rows;
    std::string out = R"({"meta":{"name":"Bench","version":"1"},"physics":null,"nodes":)";
    appendNode(out, 1, "Node");
    out += R"(,"children":[)";
    for (int m = 0; m < parts; ++m) {
        if (m) out += ',';
        appendNode(out, static_cast<std::uint32_t>(100 + m), "Part");
        out += R"(,"mesh":{"verts":[)";
        for (int v = 0; v < vertices; ++v) {
            if (v) out += ',';
            appendNumber(out, (v % columns) * 12.3457 + m * 0.731);
            out += ',';
            appendNumber(out, (v / columns) * 11.0731 - m * 0.277);
        }
        out += R"(],"uvs":[)";
        for (int v = 0; v < vertices; ++v) {
            if (v) out += ',';
            appendNumber(out, (v % columns) / double(columns - 1));
            out += ',';
            appendNumber(out, (v / columns) / double(rows - 1));
        }
        out += R"(],"indices":[)";
        bool firstIndex = true;
        for (int r = 0; r + 1 < rows; ++r) {
            for (int c = 0; c + 1 < columns; ++c) {
                const int a = r * columns + c;
                const int corners[] = {a, a + 1, a + columns, a + 1, a + columns + 1, a + columns};
                for (const int corner : corners) {
                    if (!firstIndex) out += ',';
                    firstIndex = false;
                    out += std::to_string(corner);
                }
            }
        }
        out += R"(],"origin":[0,0],"grid_axes":[]},"textures":[4294967295,4294967295,4294967295],)"
               R"("blend_mode":"Normal","tint":[1,1,1],"screenTint":[0,0,0],"emissionStrength":1,)"
               R"("mask_threshold":0.5,"opacity":1})";
    }
    out += R"(]},"param":[)";
    const int parameters = parts / 5;
    for (int p = 0; p < parameters; ++p) {
        const bool twoAxes = p % 2 == 1;
        if (p) out += ',';
        out += platform::format(R"({"uuid":%s,"name":"p%s","is_vec2":%s,"min":[0,0],"max":[1,1],)"
                                R"("defaults":[0.5,0.5],"axis_points":[[0,0.5,1],%s],"merge_mode":"Additive",)"
                                R"("bindings":[)",
                                50000 + p, p, twoAxes ? "true" : "false", twoAxes ? "[0,0.5,1]" : "[0]");
        const int columnsOfKeys = twoAxes ? 3 : 1;
        for (int b = 0; b < 5; ++b) {
            out += platform::format(R"({"node":%s,"param_name":"deform","values":[)", 100 + p * 5 + b);
            for (int x = 0; x < 3; ++x) {
                out += x ? ",[" : "[";
                for (int y = 0; y < columnsOfKeys; ++y) {
                    out += y ? ",[" : "[";
                    for (int v = 0; v < vertices; ++v) {
                        out += v ? ",[" : "[";
                        appendNumber(out, (x - 1) * 3.1416 + v * 0.0173);
                        out += ',';
                        appendNumber(out, (y - 1) * 2.7183 - v * 0.0091);
                        out += ']';
                    }
                    out += ']';
                }
                out += ']';
            }
            out += R"(],"isSet":[)";
            for (int x = 0; x < 3; ++x) {
                out += x ? ",[" : "[";
                for (int y = 0; y < columnsOfKeys; ++y) out += y ? ",true" : "true";
                out += ']';
            }
            out += R"(],"interpolate_mode":"Linear"},)";
        }
        out += platform::format(R"({"node":%s,"param_name":"transform.t.x","values":)", 100 + p * 5);
        out += twoAxes ? "[[0,1,2],[3,4,5],[6,7,8]]" : "[[0],[1.5],[3]]";
        out += R"(,"isSet":)";
        out += twoAxes ? "[[true,true,true],[true,true,true],[true,true,true]]" : "[[true],[true],[true]]";
        out += R"(,"interpolate_mode":"Linear"}]})";
    }
    out += "]}";
    return out;
}

// What each node of a loading tree carries besides the node keys.
enum class TreeLoad { plain, bindings, masks };

// A tree of `count` nodes, each with up to 8 children, breadth first. With
// bindings, one value binding per node, from parameters of 100 bindings each
// whose targets lie all over the tree. With masks, every other node is a part
// masked by a mask node elsewhere in the tree, the others mask nodes.
std::string nodeTree(std::size_t count, TreeLoad load) {
    std::string out = R"({"meta":{"name":"Tree","version":"1"},"nodes":)";
    std::size_t next = 1;
    // A fixed stride through the uuids spreads the looked-up nodes over the tree.
    const auto spread = [count](std::size_t i) { return 1 + (i * 7919) % count; };
    const auto node = [&](std::uint32_t uuid) {
        const bool part = load == TreeLoad::masks && uuid % 2 == 0;
        const bool mask = load == TreeLoad::masks && !part;
        appendNode(out, uuid, part ? "Part" : mask ? "Mask" : "Node");
        if (part) {
            // The mask sources are the odd uuids.
            std::size_t source = spread(uuid);
            if (source % 2 == 0) source = source + 1 <= count ? source + 1 : source - 1;
            out += platform::format(R"(,"opacity":1,"mask_threshold":0.5,"masks":[{"source":%s,"mode":"Mask"}])",
                                    source);
        }
    };
    const auto subtree = [&](auto& self, std::size_t depth) -> void {
        node(static_cast<std::uint32_t>(next++));
        if (depth < 4 && next <= count) {
            out += R"(,"children":[)";
            for (int c = 0; c < 8 && next <= count; ++c) {
                if (c) out += ',';
                self(self, depth + 1);
            }
            out += ']';
        }
        out += '}';
    };
    // A wide first level keeps the depth small for both sizes.
    node(static_cast<std::uint32_t>(next++));
    out += R"(,"children":[)";
    bool first = true;
    while (next <= count) {
        if (!first) out += ',';
        first = false;
        subtree(subtree, 1);
    }
    out += "]}";
    if (load == TreeLoad::bindings) {
        out += R"(,"param":[)";
        for (std::size_t p = 0; p * 100 < count; ++p) {
            if (p) out += ',';
            out += platform::format(R"({"uuid":%s,"name":"p%s","bindings":[)", 900000 + p, p);
            for (std::size_t b = p * 100; b < std::min(count, p * 100 + 100); ++b) {
                if (b != p * 100) out += ',';
                out += platform::format(R"({"node":%s,"param_name":"transform.t.x",)"
                                        R"("values":[[0,0],[1,1]],"isSet":[[true,true],[true,true]]})",
                                        spread(b));
            }
            out += "]}";
        }
        out += ']';
    }
    out += '}';
    return out;
}

// Loading is measured, not the unloading: a puppet made in the timed part
// of an iteration is destroyed outside it.
void unloadUntimed(benchmark::State& state, std::unique_ptr<ombrel::Puppet>& puppet) {
    benchmark::DoNotOptimize(puppet.get());
    state.PauseTiming();
    puppet.reset();
    state.ResumeTiming();
}

const std::string& puppetText(std::int64_t parts) {
    static std::map<std::int64_t, std::string> texts;
    auto [it, made] = texts.try_emplace(parts);
    if (made) it->second = realisticPuppet(static_cast<int>(parts));
    return it->second;
}

void BareSimdjsonParse(benchmark::State& state) {
    const std::string& text = puppetText(state.range(0));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["json_MB"] = static_cast<double>(text.size()) / 1e6;
}

// Parse through the JSON layer and build the puppet: every node, mesh and
// binding read, checked, linked and uploaded.
void PuppetJsonPhase(benchmark::State& state) {
    const std::string& text = puppetText(state.range(0));
    for (auto _ : state) {
        // As simdjson itself parses a std::string: in place when its spare capacity pads it.
        const auto document = ombrel::json::Document::parse(text, text.capacity() - text.size());
        auto puppet = ombrel::deserializePuppet(document.root());
        unloadUntimed(state, puppet);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The part of the JSON phase after the parse.
void PuppetFromDocument(benchmark::State& state) {
    const std::string& text = puppetText(state.range(0));
    const auto document = ombrel::json::Document::parse(text, text.capacity() - text.size());
    for (auto _ : state) {
        auto puppet = ombrel::deserializePuppet(document.root());
        unloadUntimed(state, puppet);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void ReadPuppetFile(benchmark::State& state) {
    const auto file =
        puppet_writer::writeContainer(puppet_writer::Container{puppetText(state.range(0)), {}, {}, false});
    for (auto _ : state) {
        auto puppet = ombrel::readPuppetFile(file);
        unloadUntimed(state, puppet);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

void loadTree(benchmark::State& state, TreeLoad load) {
    const std::string text = nodeTree(static_cast<std::size_t>(state.range(0)), load);
    for (auto _ : state) {
        const auto document = ombrel::json::Document::parse(text);
        auto puppet = ombrel::deserializePuppet(document.root());
        unloadUntimed(state, puppet);
    }
    state.counters["nodes"] = static_cast<double>(state.range(0));
}

void LoadNodes(benchmark::State& state) { loadTree(state, TreeLoad::plain); }
void LoadNodesWithBindings(benchmark::State& state) { loadTree(state, TreeLoad::bindings); }
void LoadPartsWithMasks(benchmark::State& state) { loadTree(state, TreeLoad::masks); }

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

// What the update must do at least, written out by hand: every deformation
// binding's position from its parameter's value, the keypoints' linear blend
// summed into each mesh's deformation in one pass, one upload per mesh.
void InterpolateAndUploadLoop(benchmark::State& state) {
    DeformedPuppet& fixture = deformedPuppet();
    const platform::GlApi& gl = platform::gl();
    for (auto _ : state) {
        fixture.step();
        for (testing_support::MeshNode* mesh : fixture.meshes) {
            std::fill(mesh->deformation.begin(), mesh->deformation.end(), omath::vec2(0, 0));
        }
        for (const auto& parameter : fixture.puppet.parameters) {
            const ombrel::AxisPosition at =
                parameter->findSurroundingAxisPoints(parameter->normalizedValue(parameter->value));
            const std::uint32_t ix = at.index.x();
            const std::uint32_t iy = parameter->isVec2 ? at.index.y() : 0;
            const float ox = at.offset.x();
            const float oy = parameter->isVec2 ? at.offset.y() : 0;
            for (const auto& binding : parameter->bindings()) {
                auto& deform = static_cast<ombrel::DeformationParameterBinding&>(*binding);
                const auto& values = deform.values();
                std::vector<omath::vec2>& out = deform.targetDrawable()->deformation;
                const omath::vec2* a = values[ix][iy].offsets.data();
                const omath::vec2* b = values[ix + 1][iy].offsets.data();
                if (parameter->isVec2) {
                    const omath::vec2* c = values[ix][iy + 1].offsets.data();
                    const omath::vec2* d = values[ix + 1][iy + 1].offsets.data();
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        out[i] += (a[i] * (1 - oy) + c[i] * oy) * (1 - ox) + (b[i] * (1 - oy) + d[i] * oy) * ox;
                    }
                } else {
                    for (std::size_t i = 0; i < out.size(); ++i) out[i] += a[i] * (1 - ox) + b[i] * ox;
                }
            }
        }
        for (testing_support::MeshNode* mesh : fixture.meshes) {
            gl.glBindBuffer(GL_ARRAY_BUFFER, mesh->dbo());
            gl.glBufferSubData(GL_ARRAY_BUFFER, 0,
                               static_cast<GLsizeiptr>(mesh->deformation.size() * sizeof(omath::vec2)),
                               mesh->deformation.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = DeformedPuppet::meshCount * DeformedPuppet::verticesPerMesh;
}

// With --benchmark_repetitions, the fastest run: the figure least disturbed
// by other work on the machine.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Arguments: the number of parts of the realistic puppet, the number of nodes of a tree.
BENCHMARK(BareSimdjsonParse)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(PuppetJsonPhase)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(PuppetFromDocument)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(ReadPuppetFile)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(LoadNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(LoadNodesWithBindings)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(LoadPartsWithMasks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(PuppetUpdate)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(PlainOffsetLoop)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(InterpolateAndUploadLoop)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

}  // namespace

int main(int argc, char** argv) {
    if (!openGlWindow()) {
        std::fprintf(stderr, "ombrel_bench: no OpenGL window (set SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    testing_support::registerMeshNode();
    ombrel::registerNodeType<ombrel::Part>();
    ombrel::registerNodeType<ombrel::Mask>();
    // Parts read their textures by slot only once a puppet file has been read.
    static_cast<void>(ombrel::readPuppetFile(puppet_writer::writeContainer(puppet_writer::Container{
        R"({"meta":{"name":"First","version":"1"},"nodes":{"uuid":1,"name":"Root","type":"Node",)"
        R"("enabled":true,"zsort":0}})",
        {},
        {},
        false})));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engine::destroyMainWindow();
    return 0;
}
