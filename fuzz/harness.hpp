// What the fuzz targets share: a finding ends the run with its kind and
// what was seen, and a refusal of damaged input passes only when it carries
// a reason. A target holds the reader under test to the reader's own budget
// (AllocationBudget): one allocation past it is a finding, whatever the
// process-wide limit of the run allows.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/error.hpp"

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

namespace fuzz {

[[noreturn]] inline void fail(const char* kind, const std::string& what) {
    std::fprintf(stderr, "fuzz finding (%s): %s\n", kind, what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const std::string& rule) {
    if (!holds) fail("broken rule", rule);
}

namespace detail {

inline std::atomic<std::size_t> allocationLimit{SIZE_MAX};
inline std::atomic<const char*> budgetName{""};
inline bool recordingRefusals = false;
inline std::vector<std::string> refusals;

// Written without allocating: this runs inside the allocator.
inline void writeError(const char* text, int length) {
    if (length <= 0) return;
#ifdef _WIN32
    [[maybe_unused]] const auto written = _write(2, text, static_cast<unsigned>(length));
#else
    [[maybe_unused]] const auto written = write(STDERR_FILENO, text, static_cast<std::size_t>(length));
#endif
}

}  // namespace detail

// Every allocation of the process comes here: through the sanitizer's
// allocator hooks in sanitizer builds, through the regression driver's
// allocation functions in the others. An abort, so that libFuzzer keeps the
// input.
inline void checkAllocation(std::size_t bytes) noexcept {
    const std::size_t limit = detail::allocationLimit.load(std::memory_order_relaxed);
    if (bytes <= limit) return;
    char message[240];
    const int length = std::snprintf(message, sizeof message,
                                     "fuzz finding (budget): one allocation of %zu bytes, over %s "
                                     "(%zu bytes)\n",
                                     bytes, detail::budgetName.load(), limit);
    detail::writeError(message, std::min(length, static_cast<int>(sizeof message) - 1));
    std::abort();
}

// While it lives, one allocation of more than `bytes` is a finding that
// names the budget; `what` must outlive it.
class AllocationBudget {
  public:
    AllocationBudget(std::size_t bytes, const char* what) {
        detail::budgetName = what;
        detail::allocationLimit = bytes;
    }
    ~AllocationBudget() { detail::allocationLimit = SIZE_MAX; }
    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;
};

#if defined(OM_ADDRESS_SANITIZER) || defined(OM_THREAD_SANITIZER)
namespace detail {

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

inline void onMalloc(const volatile void*, std::size_t bytes) { checkAllocation(bytes); }
inline void onFree(const volatile void*) {}

// The sanitizer calls the hooks once the allocation is made, which is before
// anything is written to it.
inline const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);

}  // namespace detail
#endif

// The regression driver asks for the reasons each input was refused for,
// to compare them with the ones the input was made to meet.
inline void recordRefusals(bool on) { detail::recordingRefusals = on; }
inline std::vector<std::string> takeRefusals() { return std::exchange(detail::refusals, {}); }

// Runs one reading of the input and returns the reason it was refused for,
// or nothing when it was read. An exception with a message is the answer the
// game gives damaged content; an allocation failure, a standard library range
// check or a refusal without a message means the input reached code that
// never checked it.
template <class Read>
std::string readRefusingDamage(Read&& read) {
    std::string reason;
    try {
        read();
        return {};
    } catch (const std::bad_alloc& error) {
        fail("budget", std::string("an allocation failure escaped: ") + error.what());
    } catch (const std::logic_error& error) {
        fail("unchecked input", std::string("a standard library check fired: ") + error.what());
    } catch (const platform::Error& error) {
        if (*error.what() == '\0') {
            fail("silent refusal", "an exception without a message, raised at " + error.describe());
        }
        reason = error.what();
    } catch (const std::exception& error) {
        if (*error.what() == '\0') {
            fail("silent refusal", std::string("an exception without a message: ") + typeid(error).name());
        }
        reason = error.what();
    }
    if (detail::recordingRefusals) detail::refusals.push_back(reason);
    return reason;
}

}  // namespace fuzz
