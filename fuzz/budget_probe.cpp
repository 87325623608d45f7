// A stand-in fuzz target for testing the regression driver's budgets. The
// input "COUNT MEGABYTES" makes COUNT allocations of that many megabytes,
// each written through so that it is resident, and frees them at the end;
// "COUNT MEGABYTES BUDGET" does so under a reader's budget of BUDGET
// megabytes (fuzz::AllocationBudget); "hang" never returns.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/harness.hpp"

namespace {

std::optional<std::size_t> number(const char*& at, const char* end) {
    while (at < end && *at == ' ') ++at;
    std::size_t value = 0;
    const auto read = std::from_chars(at, end, value);
    if (read.ec != std::errc()) return std::nullopt;
    at = read.ptr;
    return value;
}

void allocate(std::size_t count, std::size_t megabytes) {
    std::vector<std::vector<std::uint8_t>> blocks;
    volatile std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        blocks.emplace_back(megabytes << 20, std::uint8_t{1});
        sum = static_cast<std::uint8_t>(sum + blocks.back().back());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* at = reinterpret_cast<const char*>(data);
    const char* end = at + size;
    if (std::string_view(at, size).starts_with("hang")) {
        for (volatile bool forever = true; forever;) {}
    }
    const std::optional<std::size_t> count = number(at, end);
    const std::optional<std::size_t> megabytes = number(at, end);
    if (!count || !megabytes) return 0;
    if (const std::optional<std::size_t> budget = number(at, end)) {
        const fuzz::AllocationBudget held(*budget << 20, "the probe's budget");
        allocate(*count, *megabytes);
    } else {
        allocate(*count, *megabytes);
    }
    return 0;
}
