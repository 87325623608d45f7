// The content build of a generated tree of 2,000 files (1 KiB to 1 MiB,
// log-uniform) against copying the same tree with std::filesystem::copy.
// Packing should run at 80% or more of the copy's speed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "runner.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 2000;
constexpr double smallestFile = 1024.0;
constexpr double largestFile = 1024.0 * 1024.0;

// Generated once per run with a fixed seed, so every run packs the same bytes.
struct ContentTree {
    ContentTree() {
        std::mt19937_64 random(20240611);
        // Twice the largest file, so a slice of any size leaves about 1 MiB of possible starts or
        // more: the modulo below never divides by zero and start + size stays inside the pool.
        platform::Bytes pool(static_cast<std::size_t>(largestFile) * 2);
        for (std::uint8_t& byte : pool) byte = static_cast<std::uint8_t>(random());
        // Uniform in the logarithm, so each doubling of size is equally likely: ten doublings from
        // 1 KiB to 1 MiB, about 200 files in each.
        std::uniform_real_distribution<double> logSize(std::log(smallestFile), std::log(largestFile));
        for (int i = 0; i < fileCount; ++i) {
            const auto size = static_cast<std::size_t>(std::llround(std::exp(logSize(random))));
            const auto start = static_cast<std::size_t>(random() % (pool.size() - size));
            // Spreads the files over 80 directories, 25 in each. File 83 goes to section3/part0,
            // since 83 % 8 is 3 and 83 / 8 % 10 is 0.
            const fs::path file = source / ("section" + std::to_string(i % 8)) /
                                  ("part" + std::to_string(i / 8 % 10)) /
                                  ("file" + std::to_string(i) + ".bin");
            support::writeBytes(file, std::span(pool).subspan(start, size));
            totalBytes += static_cast<std::int64_t>(size);
        }
        fs::create_directory(work);
    }

    // Has to stay ahead of source and work, whose initialisers use it in declaration order.
    support::ScratchDirectory scratch;
    fs::path source = scratch / "tree";
    fs::path work = scratch / "work";
    std::int64_t totalBytes = 0;
};

void buildPackage(benchmark::State& state, const ContentTree& tree) {
    const support::WorkingDirectory inWork(tree.work);
    const std::vector<std::string> directories = {tree.source.string()};
    for (auto _ : state) {
        state.PauseTiming();
        // Removed while the clock is stopped, so each pass starts without a package. When there is
        // none, fs::remove returns false and does not throw.
        fs::remove(tree.work / "plpak" / "tree.pak");
        std::ostringstream lines;
        state.ResumeTiming();
        runtime::buildContent(directories, lines, lines);
    }
    // Source bytes, not the package's size, so the rate compares directly with copyTree's.
    state.SetBytesProcessed(state.iterations() * tree.totalBytes);
}

void copyTree(benchmark::State& state, const ContentTree& tree) {
    const fs::path copy = tree.work / "copy";
    for (auto _ : state) {
        state.PauseTiming();
        // Without an overwrite option fs::copy fails on files that already exist, so the last
        // pass's copy has to go first.
        fs::remove_all(copy);
        state.ResumeTiming();
        fs::copy(tree.source, copy, fs::copy_options::recursive);
    }
    state.SetBytesProcessed(state.iterations() * tree.totalBytes);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<ContentTree>(argc, argv,
                                             {
                                                 {"contentBuild/2000files", buildPackage},
                                                 {"filesystemCopy/2000files", copyTree},
                                             });
}
