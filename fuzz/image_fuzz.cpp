// Fuzz target: encoded image bytes decoded as the engine's textures take them
// (four channels) and as the puppet library's take them (the stored count),
// each held to what the reader allows: the pixels of the pixel budget, and
// no more pixels than the bytes can hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/harness.hpp"
#include "platform/image.hpp"

namespace {

// The densest encoding the readers take: deflate at its best, 1032 to 1,
// over rows of one bit a pixel. Every other (JPEG's one bit for a block of
// at most 32 by 32 pixels, run-length TGA) holds fewer pixels a byte.
constexpr std::uint64_t mostPixelsPerByte = 1032 * 8;
// The decoders' own working storage (rows, tables, the inflate window).
constexpr std::uint64_t workingBytes = 16 << 20;

// At four bytes a pixel, the channels the engine asks for.
std::size_t allocationBudget(std::size_t size) {
    return static_cast<std::size_t>(
        std::min(platform::imagePixelBudget * 4, size * mostPixelsPerByte * 4 + workingBytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const int channels : {4, 0}) {
        fuzz::readRefusingDamage([&] {
            platform::Image image;
            {
                const fuzz::AllocationBudget budget(allocationBudget(size),
                                                    "the pixels the image budget and the bytes allow");
                image = platform::decodeImage(std::span(data, size), channels);
            }
            fuzz::require(image.width > 0 && image.height > 0, "a decoded image has pixels");
            fuzz::require(image.channels == (channels != 0 ? channels : image.storedChannels),
                          "the pixels have the channels asked for");
            fuzz::require(image.pixels.size() == static_cast<std::size_t>(image.width) *
                                                     static_cast<std::size_t>(image.height) *
                                                     static_cast<std::size_t>(image.channels),
                          "the pixel bytes match the size");
        });
    }
    return 0;
}
