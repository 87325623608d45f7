// Runs a fuzz target's entry point over files, as a libFuzzer program does
// when given files, in builds without libFuzzer (the gcc debug and sanitizer
// builds): the inputs that once were findings and the seeds. Every input is
// held to the budget the fuzzing runs set (tools/fuzz.sh): no single
// allocation over mallocLimitMb, a resident peak of at most rssLimitMb, and
// a run time of at most secondsPerInput (or the -timeout given), which a
// watchdog enforces while the input still runs. With -refusals=FILE, each
// input FILE names must be refused, every time, for the reason it gives.
//
//   fuzz_NAME_regression [-timeout=SECONDS] [-refusals=FILE] PATH...
//       (files, or folders read recursively)
//
// FILE holds lines "INPUT<tab>REASON": INPUT a file name of the inputs,
// REASON the start of the refusal's text; "#" starts a comment line.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
// psapi.h needs <windows.h> first.
#include "platform/windows_api.hpp"
#include <psapi.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

#include "fuzz/harness.hpp"
#include "platform/file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

constexpr std::size_t mallocLimitMb = 1024;
constexpr std::size_t rssLimitMb = 2048;
constexpr double secondsPerInput = 60;

}  // namespace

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
    fuzz::checkAllocation(bytes);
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

// Ends the process while an input still runs past its deadline, naming the
// input: a hang fails the run at once, with its cause, instead of running
// into the test's own time-out.
class Watchdog {
  public:
    explicit Watchdog(double seconds) : limit_(seconds), thread_(&Watchdog::watch, this) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void start(const fs::path& input) {
        {
            const std::lock_guard lock(mutex_);
            input_ = input.string();
            deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit_);
            running_ = true;
        }
        changed_.notify_one();
    }

    void finish() {
        const std::lock_guard lock(mutex_);
        running_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;

    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!running_) {
                changed_.wait(lock);
            } else if (Clock::now() >= deadline_) {
                std::fprintf(stderr,
                             "fuzz finding (hang): %s still runs after %.0f s, the limit for one input\n",
                             input_.c_str(), limit_.count());
                std::fflush(stderr);
                // The input's thread is stuck: nothing can be unwound.
                std::_Exit(1);
            } else {
                changed_.wait_until(lock, deadline_);
            }
        }
    }

    const std::chrono::duration<double> limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string input_;
    Clock::time_point deadline_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The refusals FILE lists, by the file name of their input.
std::map<std::string, std::string, std::less<>> readRefusals(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::map<std::string, std::string, std::less<>> refusals;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
            throw std::runtime_error("not INPUT<tab>REASON in " + file.string() + ": " + line);
        }
        refusals.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    return refusals;
}

// Whether every reading of the input was refused for the reason expected;
// says what was seen otherwise.
bool refusedAsExpected(const fs::path& input, std::string_view expected,
                       const std::vector<std::string>& refusals) {
    bool matches = !refusals.empty();
    for (const std::string& reason : refusals) matches = matches && reason.starts_with(expected);
    if (matches) return true;
    std::fprintf(stderr, "fuzz finding (check gone): %s was to be refused with \"%.*s\", but was %s\n",
                 input.string().c_str(), static_cast<int>(expected.size()), expected.data(),
                 refusals.empty() ? "read" : "refused:");
    for (const std::string& reason : refusals) std::fprintf(stderr, "  %s\n", reason.c_str());
    return false;
}

struct Options {
    double seconds = secondsPerInput;
    std::map<std::string, std::string, std::less<>> refusals;
    std::vector<fs::path> inputs;
};

// Flags start with "-", as libFuzzer's do; everything else is an input.
Options readOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("-timeout=")) {
            options.seconds = std::stod(std::string(argument.substr(9)));
            if (!(options.seconds > 0)) throw std::runtime_error("the timeout is not positive");
        } else if (argument.starts_with("-refusals=")) {
            options.refusals = readRefusals(argument.substr(10));
        } else if (argument.starts_with("-")) {
            throw std::runtime_error("unknown flag " + std::string(argument));
        } else {
            if (!fs::exists(argument)) throw std::runtime_error("no such input: " + std::string(argument));
            const std::vector<fs::path> below = inputsBelow(argument);
            options.inputs.insert(options.inputs.end(), below.begin(), below.end());
        }
    }
    if (options.inputs.empty()) throw std::runtime_error("no inputs found");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = readOptions(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\nusage: %s [-timeout=SECONDS] [-refusals=FILE] PATH...\n", error.what(),
                     argv[0]);
        return 2;
    }
    fuzz::recordRefusals(!options.refusals.empty());

    int failures = 0;
    std::set<std::string, std::less<>> checked;
    Watchdog watchdog(options.seconds);
    for (const fs::path& input : options.inputs) {
        const platform::Bytes bytes = platform::readFile(input);
        std::fprintf(stderr, "running %s\n", input.string().c_str());
        const std::size_t peakBefore = startPeakMemory();
        watchdog.start(input);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        watchdog.finish();
        const std::size_t peak = peakMemoryMb();
        if (peak > rssLimitMb && peak > peakBefore) {
            std::fprintf(stderr, "fuzz finding (budget): %s peaked at %zu MB, over the limit of %zu MB\n",
                         input.string().c_str(), peak, rssLimitMb);
            ++failures;
        }
        const std::vector<std::string> refusals = fuzz::takeRefusals();
        const auto expected = options.refusals.find(input.filename().string());
        if (expected != options.refusals.end()) {
            checked.insert(expected->first);
            if (!refusedAsExpected(input, expected->second, refusals)) ++failures;
        }
    }
    for (const auto& [name, reason] : options.refusals) {
        if (checked.contains(name)) continue;
        std::fprintf(stderr, "%s, which the refusals file names, is not among the inputs\n", name.c_str());
        ++failures;
    }
    std::fprintf(stderr, "%zu inputs, %d failed\n", options.inputs.size(), failures);
    return failures == 0 ? 0 : 1;
}
