// The image reader's PNG codec, private to the platform layer: libpng reads
// a PNG whose header was checked into the pixels' storage, in the channels
// asked for. Depends on the header checks and the shared pixels; libpng
// stays inside the source.
#pragma once

#include "internal.hpp"

#include <cstdint>
#include <span>

#include "platform/file.hpp"
#include "header.hpp"

namespace platform::image_codec {

// Decodes the PNG `bytes` of the checked `header` into `pixels` as
// `channels` (1 to 4) channels; raises platform::Error with libpng's reason.
void decodePng(std::span<const std::uint8_t> bytes, const Header& header, int channels, Bytes& pixels);

}  // namespace platform::image_codec
