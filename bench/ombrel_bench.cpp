// Puppet library benchmarks, each on puppets of several shapes (see
// bench/puppet_shapes.hpp): the JSON phase of reading a puppet against a bare
// simdjson parse of the same text, and against what bounds it (the parse with
// one pass over simdjson's tape, the GL driver's work for the drawables'
// buffers); the frame update of a puppet whose
// parameters move every frame against a hand-written loop doing the same
// blends and uploads (checked to give the same deformations to the bit) and
// against a plain loop over the same vertices; and loading trees of growing
// size, also with one binding per node and one mask per part (which must grow
// linearly). Opens an off-screen GL window for the mesh buffers; run with
// SDL_VIDEODRIVER=offscreen. bench/ombrel_ratios.py turns a run's JSON output
// into the ratios.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/puppet_shapes.hpp"
#include "engine/core/window.hpp"
#include "ombrel/core/buffer.hpp"
#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/core/param/binding_kinds.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/fmt/json.hpp"
#include "ombrel/fmt/package.hpp"
#include "platform/format.hpp"
#include "platform/gl.hpp"
#include "platform/sdl.hpp"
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
            out += platform::format(
                R"(,"opacity":1,"mask_threshold":0.5,"masks":[{"source":%s,"mode":"Mask"}])", source);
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

// The model text of a shape, made at its first use.
const std::string& shapeText(const bench::PuppetShape& shape) {
    static std::map<std::string, std::string, std::less<>> texts;
    auto [it, made] = texts.try_emplace(shape.name);
    if (made) it->second = bench::puppetModel(shape);
    return it->second;
}

// Every number on simdjson's tape of the document parsed last, summed: the
// root word holds the index of the last word.
double sumTapeNumbers(const simdjson::dom::parser& parser) {
    const std::uint64_t* tape = parser.doc.tape.get();
    const std::size_t end = static_cast<std::uint32_t>(tape[0]);
    double sum = 0;
    for (std::size_t i = 1; i < end;) {
        switch (tape[i] >> 56) {
            case 'd':
                sum += std::bit_cast<double>(tape[i + 1]);
                i += 2;
                break;
            case 'l':
                sum += static_cast<double>(static_cast<std::int64_t>(tape[i + 1]));
                i += 2;
                break;
            case 'u':
                sum += static_cast<double>(tape[i + 1]);
                i += 2;
                break;
            default: ++i;
        }
    }
    return sum;
}

// The parse of a shape's text by a reused parser, and with `walkTape` one
// pass over its tape reading every number: the least any reader of the
// document does after the parse (with DrawableBuffers, a bound on the JSON
// phase).
void parseShape(benchmark::State& state, const bench::PuppetShape& shape, bool walkTape) {
    const std::string& text = shapeText(shape);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
        if (walkTape) benchmark::DoNotOptimize(sumTapeNumbers(parser));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["json_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BareSimdjsonParse(benchmark::State& state, const bench::PuppetShape* shape) {
    parseShape(state, *shape, false);
}
void ParseAndTapeWalk(benchmark::State& state, const bench::PuppetShape* shape) {
    parseShape(state, *shape, true);
}

// Parse through the JSON layer and build the puppet: every node, mesh and
// binding read, checked, linked and uploaded.
void PuppetJsonPhase(benchmark::State& state, const bench::PuppetShape* shape) {
    const std::string& text = shapeText(*shape);
    for (auto _ : state) {
        // As simdjson itself parses a std::string: in place when its spare capacity pads it.
        const auto document = ombrel::json::Document::parse(text, text.capacity() - text.size());
        auto puppet = ombrel::deserializePuppet(document.root());
        unloadUntimed(state, puppet);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The JSON phase again, its parse and its reading timed apart: the reading
// of a document just parsed is slower than PuppetFromDocument's, which reads
// the same document over and over.
void JsonPhaseParts(benchmark::State& state, const bench::PuppetShape* shape) {
    const std::string& text = shapeText(*shape);
    double parseTime = 0;
    double readTime = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto document = ombrel::json::Document::parse(text, text.capacity() - text.size());
        const auto t1 = std::chrono::steady_clock::now();
        auto puppet = ombrel::deserializePuppet(document.root());
        const auto t2 = std::chrono::steady_clock::now();
        parseTime += std::chrono::duration<double, std::milli>(t1 - t0).count();
        readTime += std::chrono::duration<double, std::milli>(t2 - t1).count();
        unloadUntimed(state, puppet);
    }
    state.counters["parse_ms"] = parseTime / static_cast<double>(state.iterations());
    state.counters["read_ms"] = readTime / static_cast<double>(state.iterations());
}

// The part of the JSON phase after the parse.
void PuppetFromDocument(benchmark::State& state, const bench::PuppetShape* shape) {
    const std::string& text = shapeText(*shape);
    const auto document = ombrel::json::Document::parse(text, text.capacity() - text.size());
    for (auto _ : state) {
        auto puppet = ombrel::deserializePuppet(document.root());
        unloadUntimed(state, puppet);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void ReadPuppetFile(benchmark::State& state, const bench::PuppetShape* shape) {
    const auto file =
        puppet_writer::writeContainer(puppet_writer::Container{shapeText(*shape), {}, {}, false});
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

void collectDrawables(ombrel::Node& node, std::vector<ombrel::Drawable*>& out) {
    if (auto* drawable = dynamic_cast<ombrel::Drawable*>(&node)) out.push_back(drawable);
    for (const auto& child : node.children()) collectDrawables(*child, out);
}

// A shape's puppet as a running game has it: loaded once, its parameters
// moved a little every frame. Also what a hand-written frame needs known in
// advance: every drawable, and each parameter's bindings by kind.
class AnimatedShape {
  public:
    explicit AnimatedShape(const bench::PuppetShape& shape)
        : puppet(ombrel::readPuppetFile(
              puppet_writer::writeContainer(puppet_writer::Container{shapeText(shape), {}, {}, false}))) {
        collectDrawables(puppet->root(), drawables);
        for (const auto& parameter : puppet->parameters) {
            Bindings& kinds = bindings.emplace_back();
            for (const auto& binding : parameter->bindings()) {
                if (auto* deform = dynamic_cast<ombrel::DeformationParameterBinding*>(binding.get())) {
                    kinds.deforms.push_back(deform);
                    if (std::find(bound.begin(), bound.end(), deform->targetDrawable()) == bound.end()) {
                        bound.push_back(deform->targetDrawable());
                    }
                } else {
                    kinds.values.push_back(&dynamic_cast<ombrel::ValueParameterBinding&>(*binding));
                }
            }
        }
        step();
        puppet->update();
        std::vector<std::vector<omath::vec2>> updated;
        for (const ombrel::Drawable* drawable : drawables) updated.push_back(drawable->deformation);
        referenceFrame();
        for (std::size_t d = 0; d < drawables.size(); ++d) {
            const auto& mine = drawables[d]->deformation;
            if (mine.size() != updated[d].size() ||
                std::memcmp(mine.data(), updated[d].data(), mine.size() * sizeof(omath::vec2)) != 0) {
                mismatch = "the hand-written frame blends otherwise than Puppet::update";
            }
        }
    }

    // Moves every parameter a little, as a running game does.
    void step() {
        ++frame_;
        for (std::size_t p = 0; p < puppet->parameters.size(); ++p) {
            const float t = static_cast<float>(frame_) * 0.01f + static_cast<float>(p);
            puppet->parameters[p]->value =
                omath::vec2(0.5f + 0.45f * std::sin(t), 0.5f + 0.45f * std::cos(t));
        }
    }

    // What the update must do at least, written out by hand: the
    // deformation of every drawable that parameters deform zeroed; each
    // binding's position from its parameter's value, the keypoints' linear
    // blend summed into its mesh's deformation (value bindings blended into a
    // sum); one upload per deformed drawable.
    void referenceFrame() {
        // Zeroed as the deformation stack zeroes them.
        for (ombrel::Drawable* drawable : bound) {
            std::memset(static_cast<void*>(drawable->deformation.data()), 0,
                        drawable->deformation.size() * sizeof(omath::vec2));
        }
        for (std::size_t p = 0; p < puppet->parameters.size(); ++p) {
            const ombrel::Parameter& parameter = *puppet->parameters[p];
            const ombrel::AxisPosition at =
                parameter.findSurroundingAxisPoints(parameter.normalizedValue(parameter.value));
            const std::uint32_t ix = at.index.x();
            const std::uint32_t iy = parameter.isVec2 ? at.index.y() : 0;
            const float ox = at.offset.x();
            const float oy = parameter.isVec2 ? at.offset.y() : 0;
            for (const ombrel::DeformationParameterBinding* binding : bindings[p].deforms) {
                const auto& values = binding->values();
                std::vector<omath::vec2>& out = binding->targetDrawable()->deformation;
                const omath::vec2* a = values[ix][iy].offsets.data();
                const omath::vec2* b = values[ix + 1][iy].offsets.data();
                if (parameter.isVec2) {
                    const omath::vec2* c = values[ix][iy + 1].offsets.data();
                    const omath::vec2* d = values[ix + 1][iy + 1].offsets.data();
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        out[i] +=
                            (a[i] * (1 - oy) + c[i] * oy) * (1 - ox) + (b[i] * (1 - oy) + d[i] * oy) * ox;
                    }
                } else {
                    for (std::size_t i = 0; i < out.size(); ++i) out[i] += a[i] * (1 - ox) + b[i] * ox;
                }
            }
            for (const ombrel::ValueParameterBinding* binding : bindings[p].values) {
                const auto& v = binding->values();
                valueSum += parameter.isVec2 ? (v[ix][iy] * (1 - oy) + v[ix][iy + 1] * oy) * (1 - ox) +
                                                   (v[ix + 1][iy] * (1 - oy) + v[ix + 1][iy + 1] * oy) * ox
                                             : v[ix][0] * (1 - ox) + v[ix + 1][0] * ox;
            }
        }
        const platform::GlApi& gl = platform::gl();
        for (const ombrel::Drawable* drawable : bound) {
            gl.glBindBuffer(GL_ARRAY_BUFFER, drawable->dbo());
            gl.glBufferSubData(GL_ARRAY_BUFFER, 0,
                               static_cast<GLsizeiptr>(drawable->deformation.size() * sizeof(omath::vec2)),
                               drawable->deformation.data());
        }
    }

    std::size_t vertexCount() const {
        std::size_t count = 0;
        for (const ombrel::Drawable* drawable : drawables) count += drawable->deformation.size();
        return count;
    }

    std::unique_ptr<ombrel::Puppet> puppet;
    std::vector<ombrel::Drawable*> drawables;
    // The drawables deformation bindings target.
    std::vector<ombrel::Drawable*> bound;
    struct Bindings {
        std::vector<const ombrel::DeformationParameterBinding*> deforms;
        std::vector<const ombrel::ValueParameterBinding*> values;
    };
    std::vector<Bindings> bindings;
    float valueSum = 0;
    const char* mismatch = nullptr;

  private:
    int frame_ = 0;
};

AnimatedShape& animatedShape(const bench::PuppetShape& shape) {
    static std::map<std::string, std::unique_ptr<AnimatedShape>, std::less<>> loaded;
    auto& slot = loaded[shape.name];
    if (!slot) slot = std::make_unique<AnimatedShape>(shape);
    return *slot;
}

void PuppetUpdate(benchmark::State& state, const bench::PuppetShape* shape) {
    AnimatedShape& animated = animatedShape(*shape);
    if (animated.mismatch != nullptr) state.SkipWithError(animated.mismatch);
    for (auto _ : state) {
        animated.step();
        animated.puppet->update();
    }
    state.counters["vertices"] = static_cast<double>(animated.vertexCount());
}

void UpdateReference(benchmark::State& state, const bench::PuppetShape* shape) {
    AnimatedShape& animated = animatedShape(*shape);
    if (animated.mismatch != nullptr) state.SkipWithError(animated.mismatch);
    for (auto _ : state) {
        animated.step();
        animated.referenceFrame();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(animated.valueSum);
    state.counters["vertices"] = static_cast<double>(animated.vertexCount());
}

// The GL driver's share of the JSON phase: every drawable's buffers
// generated and filled as reading a puppet does (indices, vertices, a
// deformation, the UVs of parts). The JSON phase takes at least the parse
// and this.
void DrawableBuffers(benchmark::State& state, const bench::PuppetShape* shape) {
    AnimatedShape& animated = animatedShape(*shape);
    const auto bytes = [](const auto& values) { return std::as_bytes(std::span(values)); };
    std::vector<ombrel::GlBuffer> buffers;
    for (auto _ : state) {
        for (const ombrel::Drawable* drawable : animated.drawables) {
            const ombrel::MeshData& mesh = drawable->meshData();
            buffers.emplace_back().upload(GL_ELEMENT_ARRAY_BUFFER, bytes(mesh.indices), GL_STATIC_DRAW);
            buffers.emplace_back().upload(GL_ARRAY_BUFFER, bytes(mesh.vertices), GL_DYNAMIC_DRAW);
            buffers.emplace_back().upload(GL_ARRAY_BUFFER, bytes(drawable->deformation), GL_DYNAMIC_DRAW);
            if (!mesh.uvs.empty())
                buffers.emplace_back().upload(GL_ARRAY_BUFFER, bytes(mesh.uvs), GL_STATIC_DRAW);
        }
        state.PauseTiming();
        buffers.clear();
        state.ResumeTiming();
    }
}

// The floor for the same data: one offset added to every vertex's deformation.
void PlainOffsetLoop(benchmark::State& state, const bench::PuppetShape* shape) {
    AnimatedShape& animated = animatedShape(*shape);
    const omath::vec2 offset(0.25f, -0.5f);
    for (auto _ : state) {
        for (ombrel::Drawable* drawable : animated.drawables) {
            for (omath::vec2& d : drawable->deformation) d += offset;
        }
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = static_cast<double>(animated.vertexCount());
}

// With --benchmark_repetitions, the fastest run: the figure least disturbed
// by other work on the machine.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

void registerBenchmarks() {
    using Body = void (*)(benchmark::State&, const bench::PuppetShape*);
    const std::pair<const char*, Body> jsonBodies[] = {
        {"BareSimdjsonParse", BareSimdjsonParse}, {"ParseAndTapeWalk", ParseAndTapeWalk},
        {"PuppetJsonPhase", PuppetJsonPhase},     {"PuppetFromDocument", PuppetFromDocument},
        {"JsonPhaseParts", JsonPhaseParts},       {"ReadPuppetFile", ReadPuppetFile}};
    const std::pair<const char*, Body> updateBodies[] = {{"PuppetUpdate", PuppetUpdate},
                                                         {"UpdateReference", UpdateReference},
                                                         {"PlainOffsetLoop", PlainOffsetLoop},
                                                         {"DrawableBuffers", DrawableBuffers}};
    for (const bench::PuppetShape& shape : bench::puppetShapes()) {
        for (const auto& [name, body] : jsonBodies) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + shape.name).c_str(), body, &shape)
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min", fastest);
        }
        for (const auto& [name, body] : updateBodies) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + shape.name).c_str(), body, &shape)
                ->Unit(benchmark::kMicrosecond)
                ->ComputeStatistics("min", fastest);
        }
    }
}

// Arguments: the number of nodes of a tree.
BENCHMARK(LoadNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(LoadNodesWithBindings)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(LoadPartsWithMasks)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
}  // namespace

int main(int argc, char** argv) {
    if (!openGlWindow()) {
        std::fprintf(stderr, "ombrel_bench: no OpenGL window (set SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    ombrel::initPuppetRenderer();
    // Parts read their textures by slot only once a puppet file has been read.
    static_cast<void>(ombrel::readPuppetFile(puppet_writer::writeContainer(puppet_writer::Container{
        R"({"meta":{"name":"First","version":"1"},"nodes":{"uuid":1,"name":"Root","type":"Node",)"
        R"("enabled":true,"zsort":0}})",
        {},
        {},
        false})));
    benchmark::Initialize(&argc, argv);
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ombrel::shutdownPuppetRenderer();
    engine::destroyMainWindow();
    return 0;
}
