// The image reader's first step, private to the platform layer: the format
// known by its signature, the size and stored channels read from the
// header, and a size the bytes cannot hold or that passes the pixel budget
// refused before anything is allocated for it. Depends on the platform
// error alone; no codec library.
#pragma once

#include "internal.hpp"

#include <cstdint>
#include <span>

namespace platform::image_codec {

enum class Format { png, jpeg, bmp, tga };

// What every header check hands on: the size and the channels stored.
struct Header {
    Format format = Format::png;
    int width = 0;
    int height = 0;
    int stored = 0;
    // The JPEG frame's components: four are Adobe CMYK or YCCK.
    int components = 0;
};

inline std::uint64_t pixelCount(const Header& header) {
    return static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
}

// The header of the encoded bytes, checked against them; raises
// platform::Error with the reason for a file it refuses.
Header readHeader(std::span<const std::uint8_t> bytes);

}  // namespace platform::image_codec
