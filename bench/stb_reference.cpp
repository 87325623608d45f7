#include "stb_reference.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
// stb's own code, inlined here, warns of what its callback reader may see.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace bench {

std::uint8_t* stbDecodeRgba(const std::uint8_t* bytes, std::size_t size, int& width, int& height) {
    int stored = 0;
    return stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &stored, 4);
}

void freeStbPixels(std::uint8_t* pixels) { stbi_image_free(pixels); }

}  // namespace bench
