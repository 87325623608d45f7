// The image reader's JPEG codec, private to the platform layer:
// libjpeg-turbo decodes a JPEG whose frame header was checked into the
// pixels' storage, in the channels asked for. Depends on the header checks
// and the shared pixels; libjpeg-turbo stays inside the source.
#pragma once

#include "internal.hpp"

#include <cstdint>
#include <span>

#include "platform/file.hpp"
#include "header.hpp"

namespace platform::image_codec {

// Decodes the JPEG `bytes` of the checked `header` into `pixels` as
// `channels` (1 to 4) channels; raises platform::Error with the decoder's
// reason.
void decodeJpeg(std::span<const std::uint8_t> bytes, const Header& header, int channels, Bytes& pixels);

}  // namespace platform::image_codec
