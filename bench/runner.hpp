// The main of a benchmark program: benchmarks that share one fixture, built
// once after the command line was read, timed by the wall clock since they
// wait on the file system.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <initializer_list>
#include <utility>

namespace bench {

template <class Fixture>
using Body = void (*)(benchmark::State&, const Fixture&);

template <class Fixture>
int runBenchmarks(int argc, char** argv,
                  std::initializer_list<std::pair<const char*, Body<Fixture>>> bodies) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const Fixture fixture;
    for (const auto& [name, body] : bodies) {
        benchmark::RegisterBenchmark(name, body, std::cref(fixture))
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
