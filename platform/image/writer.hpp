// The image writer, private to the platform layer: stb_image_write encodes
// pixels the caller has checked as PNG, BMP or TGA bytes. Depends on the
// platform error alone; stb stays inside the source.
#pragma once

#include "internal.hpp"

#include <cstdint>
#include <span>
#include <string>

#include "platform/file.hpp"

namespace platform::image_codec {

enum class WrittenFormat { png, bmp, tga };

// The encoded bytes of `pixels` (rows of width × channels bytes, top first);
// a failure raises platform::Error naming `what` is written.
Bytes writeImage(WrittenFormat format, int width, int height, int channels,
                 std::span<const std::uint8_t> pixels, const std::string& what);

}  // namespace platform::image_codec
