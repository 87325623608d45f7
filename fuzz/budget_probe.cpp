// A stand-in fuzz target for testing the regression driver's budget: the
// input "COUNT MEGABYTES" makes COUNT allocations of that many megabytes,
// each written through so that it is resident, and frees them at the end.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t count = 0;
    std::size_t megabytes = 0;
    const auto first = std::from_chars(text, text + size, count);
    if (first.ptr == text + size) return 0;
    std::from_chars(first.ptr + 1, text + size, megabytes);
    std::vector<std::vector<std::uint8_t>> blocks;
    volatile std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        blocks.emplace_back(megabytes << 20, std::uint8_t{1});
        sum = static_cast<std::uint8_t>(sum + blocks.back().back());
    }
    return 0;
}
