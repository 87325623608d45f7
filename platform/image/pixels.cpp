// The decoded pixels' storage and their conversion between channel counts,
// shared by every codec of the image reader. Depends on the platform error
// and message formatting alone.
#define OM_IMAGE_MODULE_SOURCE
#include "pixels.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/error.hpp"
#include "platform/format.hpp"

namespace platform::image_codec {

namespace {

// stb's grey from RGB, so that every format converts alike.
std::uint8_t luma(const std::uint8_t* rgb) {
    return static_cast<std::uint8_t>((rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8);
}

}  // namespace

void allocatePixels(Bytes& pixels, const Header& header, int channels) {
    try {
        pixels.resize(static_cast<std::size_t>(pixelCount(header)) * static_cast<std::size_t>(channels));
    } catch (const std::bad_alloc&) {
        throw Error(format("not enough memory for %s x %s pixels", header.width, header.height));
    }
}

// A smaller pixel is written front to back, a larger one back to front, so
// each read comes before the write that could overlap it.
void convertChannels(Bytes& pixels, std::size_t count, int from, int to) {
    if (from == to) return;
    const auto inSize = static_cast<std::size_t>(from);
    const auto outSize = static_cast<std::size_t>(to);
    const auto convert = [&](std::size_t i) {
        std::array<std::uint8_t, 4> in{0, 0, 0, 255};
        std::memcpy(in.data(), pixels.data() + i * inSize, inSize);
        const bool colour = from >= 3;
        const std::uint8_t alpha = from == 2 ? in[1] : from == 4 ? in[3] : 255;
        const std::uint8_t grey = colour ? luma(in.data()) : in[0];
        std::array<std::uint8_t, 4> out{};
        if (to <= 2) {
            out = {grey, alpha, 0, 0};
        } else if (colour) {
            out = {in[0], in[1], in[2], alpha};
        } else {
            out = {grey, grey, grey, alpha};
        }
        std::memcpy(pixels.data() + i * outSize, out.data(), outSize);
    };
    if (to < from) {
        for (std::size_t i = 0; i < count; ++i) convert(i);
    } else {
        for (std::size_t i = count; i-- > 0;) convert(i);
    }
    pixels.resize(count * outSize);
}

}  // namespace platform::image_codec
