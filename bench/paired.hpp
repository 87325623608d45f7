// One piece of work done two ways side by side in one benchmark: by the
// project's code and by a reference (the bare library it wraps). Every
// iteration times both, taking turns at going first, so that both meet the
// same caches, allocator state and machine load. The counters are each
// one's milliseconds per iteration and the ratio of their sums; run with
// --benchmark_repetitions=N for the ratio's min, median and max.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace bench {

// glibc moves its threshold for giving large blocks their own mappings as
// blocks come and go, and trims the heap when enough is free at its top: of
// two decoders that each allocate and free a few megabytes, one may find
// its block on the heap and the other in freshly mapped pages, thousands of
// page faults that say nothing about either. Large blocks stay on the heap
// and the heap keeps its pages instead.
inline void keepHeapSteady() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

// Adds min and max to the aggregates of repeated runs.
inline benchmark::internal::Benchmark* withMinMax(benchmark::internal::Benchmark* benchmark) {
    return benchmark
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// Lives for one benchmark run and sets its counters when it ends. Register
// the benchmark with UseManualTime: the reported time is the project's.
class Paired {
  public:
    explicit Paired(benchmark::State& state) : state_(state) {}
    Paired(const Paired&) = delete;
    Paired& operator=(const Paired&) = delete;

    ~Paired() {
        const double iterations =
            static_cast<double>(std::max<benchmark::IterationCount>(state_.iterations(), 1));
        state_.counters["ours_ms"] = ours_ / iterations * 1e3;
        state_.counters["reference_ms"] = reference_ / iterations * 1e3;
        state_.counters["ratio"] = reference_ > 0 ? ours_ / reference_ : 0;
    }

    // One iteration: both runs, in the order that alternates.
    template <class Ours, class Reference>
    void iteration(Ours&& ours, Reference&& reference) {
        double oursTime = 0;
        double referenceTime = 0;
        if (oursFirst_) {
            oursTime = timed(ours);
            referenceTime = timed(reference);
        } else {
            referenceTime = timed(reference);
            oursTime = timed(ours);
        }
        oursFirst_ = !oursFirst_;
        state_.SetIterationTime(oursTime);
        ours_ += oursTime;
        reference_ += referenceTime;
    }

  private:
    template <class Work>
    static double timed(Work& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    benchmark::State& state_;
    double ours_ = 0;
    double reference_ = 0;
    bool oursFirst_ = true;
};

}  // namespace bench
