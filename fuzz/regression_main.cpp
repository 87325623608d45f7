// Runs a fuzz target's entry point over files, as a libFuzzer program does
// when given files, in builds without libFuzzer (the gcc debug and sanitizer
// builds): the inputs that once were findings and the seeds. Every input is
// held to the budget the fuzzing runs set (tools/fuzz.sh): no single
// allocation over mallocLimitMb, a resident peak of at most rssLimitMb, and a run
// time of at most secondsPerInput.
//
//   fuzz_NAME_regression PATH...   (files, or folders read recursively)
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
// psapi.h needs <windows.h> first.
#include "platform/windows_api.hpp"
#include <psapi.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

#include "platform/file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

constexpr std::size_t mallocLimitMb = 1024;
constexpr std::size_t rssLimitMb = 2048;
constexpr double secondsPerInput = 60;

}  // namespace

// gcc says which sanitizer a build has by macros, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define OM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define OM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OM_THREAD_SANITIZER 1
#endif
#endif

#if defined(OM_ADDRESS_SANITIZER)
// The sanitizer's allocator does the check: an allocation over the limit is
// reported with its stack and ends the run (the environment may add options).
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=1024:allocator_may_return_null=0";
}
static_assert(mallocLimitMb == 1024, "keep __asan_default_options in step");
#elif (defined(__GLIBC__) && !defined(OM_THREAD_SANITIZER)) || defined(_WIN32)
namespace {

void checkAllocation(std::size_t bytes) {
    if (bytes <= mallocLimitMb << 20) return;
    // No allocation here: the message is formatted on the stack.
    char message[160];
    const int length = std::snprintf(message, sizeof message,
                                     "fuzz finding (budget): one allocation of %zu bytes, over the "
                                     "limit of %zu MB\n",
                                     bytes, mallocLimitMb);
    if (length > 0) {
        const auto count = std::min(sizeof message - 1, static_cast<std::size_t>(length));
#ifdef _WIN32
        [[maybe_unused]] const auto written = _write(2, message, static_cast<unsigned>(count));
#else
        [[maybe_unused]] const auto written = write(STDERR_FILENO, message, count);
#endif
    }
    // An exit, not a signal: the run is a failure with the reason in its output.
    _exit(1);
}

}  // namespace

#ifdef _WIN32
// The program is linked with --wrap for these three (fuzz/CMakeLists.txt):
// every call from what is linked into it (our code, operator new, the static
// decoders) comes here first. The DLLs loaded at run time (SDL, FreeType,
// Lua, OpenGL) allocate on their own, unchecked.
#define OM_CHECKED(name) __wrap_##name
#define OM_SYSTEM(name) __real_##name
#else
// Everything allocates through malloc (operator new, the C decoders, the GL
// driver): these stand in front of glibc's own functions, which free and the
// aligned allocators keep using.
#define OM_CHECKED(name) name
#define OM_SYSTEM(name) __libc_##name
#endif

extern "C" {
void* OM_SYSTEM(malloc)(std::size_t size);
void* OM_SYSTEM(calloc)(std::size_t count, std::size_t size);
void* OM_SYSTEM(realloc)(void* pointer, std::size_t size);

void* OM_CHECKED(malloc)(std::size_t size) noexcept {
    checkAllocation(size);
    return OM_SYSTEM(malloc)(size);
}

void* OM_CHECKED(calloc)(std::size_t count, std::size_t size) noexcept {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    checkAllocation(count * size);
    return OM_SYSTEM(calloc)(count, size);
}

void* OM_CHECKED(realloc)(void* pointer, std::size_t size) noexcept {
    checkAllocation(size);
    return OM_SYSTEM(realloc)(pointer, size);
}
}
#endif

namespace {

// The resident peak in MB (since the last start on Linux); 0 where the
// system does not tell.
std::size_t peakMemoryMb() {
#ifdef __linux__
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "VmHWM:") {
            std::size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes >> 10;
        }
    }
#elif defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return counters.PeakWorkingSetSize >> 20;
    }
#endif
    return 0;
}

// Starts an input's resident peak and returns the peak so far. Linux starts
// a new one; Windows cannot, so there an input over the limit is told by the
// process's peak rising past it during its run (once one has, the run has
// failed, and a later one that stays below that peak goes unnamed).
std::size_t startPeakMemory() {
#ifdef __linux__
    std::ofstream("/proc/self/clear_refs") << "5";
#endif
    return peakMemoryMb();
}

std::vector<fs::path> inputsBelow(const fs::path& path) {
    std::vector<fs::path> inputs;
    if (!fs::is_directory(path)) {
        inputs.push_back(path);
        return inputs;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> inputs;
    try {
        for (int i = 1; i < argc; ++i) {
            if (!fs::exists(argv[i])) {
                std::fprintf(stderr, "no such input: %s\n", argv[i]);
                return 2;
            }
            const std::vector<fs::path> below = inputsBelow(argv[i]);
            inputs.insert(inputs.end(), below.begin(), below.end());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot list the inputs: %s\n", error.what());
        return 2;
    }

    int failures = 0;
    for (const fs::path& input : inputs) {
        const platform::Bytes bytes = platform::readFile(input);
        std::fprintf(stderr, "running %s\n", input.string().c_str());
        const std::size_t peakBefore = startPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const std::size_t peak = peakMemoryMb();
        if (peak > rssLimitMb && peak > peakBefore) {
            std::fprintf(stderr,
                         "fuzz finding (budget): %s peaked at %zu MB, over the limit of %zu MB\n",
                         input.string().c_str(), peak, rssLimitMb);
            ++failures;
        }
        if (elapsed.count() > secondsPerInput) {
            std::fprintf(stderr, "fuzz finding (hang): %s ran %.1f s, over the limit of %.0f s\n",
                         input.string().c_str(), elapsed.count(), secondsPerInput);
            ++failures;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs found\n");
        return 2;
    }
    std::fprintf(stderr, "%zu inputs, %d over budget\n", inputs.size(), failures);
    return failures == 0 ? 0 : 1;
}
