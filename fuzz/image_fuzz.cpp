// Fuzz target: encoded image bytes decoded as the engine's textures take them
// (four channels) and as the puppet library's take them (the stored count).
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/harness.hpp"
#include "platform/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const int channels : {4, 0}) {
        fuzz::readRefusingDamage([&] {
            const platform::Image image = platform::decodeImage(std::span(data, size), channels);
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
