// The image reader's BMP and TGA codec, private to the platform layer:
// stb_image, compiled for those two formats alone, decodes a file whose
// header was checked straight into the pixels' storage. Depends on the
// header checks and the shared pixels; stb stays inside the source.
#pragma once

#include "internal.hpp"

#include <cstdint>
#include <span>

#include "platform/file.hpp"
#include "header.hpp"

namespace platform::image_codec {

// Decodes the BMP or TGA `bytes` of the checked `header` into `pixels` as
// `channels` (1 to 4) channels; raises platform::Error with stb's reason.
void decodeBmpOrTga(std::span<const std::uint8_t> bytes, const Header& header, int channels, Bytes& pixels);

}  // namespace platform::image_codec
