// The decoded pixels every codec of the image reader shares, private to the
// platform layer: their storage, sized from the checked header before
// decoding, and the conversion to the channel count asked for, the same for
// every format. Depends on the header checks' Header alone.
#pragma once

#include "internal.hpp"

#include <cstddef>

#include "platform/file.hpp"
#include "header.hpp"

namespace platform::image_codec {

// Sizes `pixels` for the header's pixels of `channels` bytes; running out of
// memory is a refusal like any other.
void allocatePixels(Bytes& pixels, const Header& header, int channels);

// Converts `count` packed pixels of `from` channels to `to` channels in place
// (grey from colour with stb's weights, opaque alpha where none is stored),
// and trims the storage to the result.
void convertChannels(Bytes& pixels, std::size_t count, int from, int to);

}  // namespace platform::image_codec
