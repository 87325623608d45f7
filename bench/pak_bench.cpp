// Reading one 64 MiB resource through the package registry against reading
// the same bytes of the package file with plain stdio calls. The registry
// should come within 10% of the plain read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "engine/pak/encoder.hpp"
#include "engine/pak/package.hpp"
#include "runner.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

// The braces make the shift happen in std::size_t; the result is 67,108,864 bytes.
constexpr std::size_t resourceBytes = std::size_t{64} << 20;

// One package holding one large resource, loaded into the registry.
struct LargeResource {
    // Fills a scratch file with bytes from a fixed seed, so the content repeats from run to run,
    // packs it under "large", loads the package and keeps a copy of its entry.
    LargeResource() {
        platform::Bytes data(resourceBytes);
        std::mt19937 random(1);
        for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
        support::writeBytes(scratch / "large.bin", data);
        fs::create_directories(package.parent_path());
        const std::vector<engine::PakEntryBinding> bindings = {{0, "large", scratch / "large.bin"}};
        engine::writePak(bindings, package);
        engine::loadPaks(scratch.path());
        entry = engine::contentPackages().at(0).entries.at("large");
    }
    // The body runs before the members are destroyed, so the registry lets go of the package
    // before scratch goes.
    ~LargeResource() { engine::unloadPaks(); }

    // Must stay declared before package, whose initialiser uses it.
    support::ScratchDirectory scratch;
    fs::path package = scratch / "plpak" / "large.pak";
    engine::PakEntry entry;
};

void readThroughRegistry(benchmark::State& state, const LargeResource& resource) {
    for (auto _ : state) {
        const platform::Bytes data = engine::getResource(resource.entry.path);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(resource.entry.size));
}

// Uses the entry's offset and size to find the resource inside the package. Opening, allocating
// and closing are timed in every iteration along with the read.
void readWithStdio(benchmark::State& state, const LargeResource& resource) {
    for (auto _ : state) {
        std::FILE* file = std::fopen(resource.package.c_str(), "rb");
        if (file == nullptr) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError("cannot open the package");
            break;
        }
        std::fseek(file, static_cast<long>(resource.entry.offset), SEEK_SET);
        // The vector zeroes its memory before fread overwrites it, and that cost counts in the
        // time.
        std::vector<std::uint8_t> data(resource.entry.size);
        const std::size_t count = std::fread(data.data(), 1, data.size(), file);
        // Closed before the count is checked, so the short read path leaves no open handle.
        std::fclose(file);
        if (count != data.size()) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    // Turns the time into a throughput: 10 iterations count as 671,088,640 bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(resource.entry.size));
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<LargeResource>(argc, argv,
                                               {
                                                   {"getResource/64MiB", readThroughRegistry},
                                                   {"stdioRead/64MiB", readWithStdio},
                                               });
}
