// stb_image compiled with the project's flags in a source of its own, so
// that the benchmark's other code cannot change how it is inlined: the bare
// decoder the image layer is measured against, beside Debian's build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// RGBA pixels, or null; released with freeStbPixels.
std::uint8_t* stbDecodeRgba(const std::uint8_t* bytes, std::size_t size, int& width, int& height);
void freeStbPixels(std::uint8_t* pixels);

}  // namespace bench
