// The image decoder and encoder shared by the engine and the puppet library:
// PNG, JPEG, BMP and TGA in, PNG, BMP and TGA out, 8 bits per channel, rows
// top first with no padding, straight alpha.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/file.hpp"

namespace platform {

struct Image {
    int width = 0;
    int height = 0;
    // Channels of `pixels` (the requested count, or the stored one).
    int channels = 0;
    // Channels the encoded image stores (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA).
    int storedChannels = 0;
    Bytes pixels;
};

// The most pixels an image may have: four times an atlas page of 8192 by
// 8192, and the side of the largest texture common drivers take, squared.
// At four bytes a pixel this is 1 GiB.
inline constexpr std::uint64_t imagePixelBudget = std::uint64_t{16384} * 16384;

// Decodes encoded image bytes; `channels` 0 keeps the stored count. Raises
// platform::Error whose message is the decoder's reason alone.
Image decodeImage(std::span<const std::uint8_t> encoded, int channels);
// The same from a file; a file that cannot be read fails with "cannot open file".
Image decodeImageFile(const std::filesystem::path& path, int channels);

// PNG bytes of the pixels (rows of width × channels bytes, top first).
Bytes encodePng(int width, int height, int channels, std::span<const std::uint8_t> pixels);
// Writes the pixels as PNG, BMP or TGA, chosen by the path's extension.
void encodeImageFile(const std::filesystem::path& path, int width, int height, int channels,
                     std::span<const std::uint8_t> pixels);

}  // namespace platform
