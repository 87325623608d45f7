/*
 * Encodes generated pixels to PNG in memory and to PNG, BMP and TGA files, then expects the
 * decoder to return the same bytes.
 */
#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/error.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

// Odd widths, so that a writer padding its rows would show.
TEST(ImageEncoder, RoundTripsThroughTheDecoder) {
    support::ScratchDirectory scratch;
    for (int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        platform::Bytes pixels(static_cast<std::size_t>(5 * 3 * channels));
        // The cast wraps modulo 256: byte 36 is 253 and byte 37 is 260 - 256 = 4. No value repeats
        // within the 60 bytes of the largest picture, so swapped channels or shifted rows would
        // show.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);

        const platform::Image png = platform::decodeImage(platform::encodePng(5, 3, channels, pixels), 0);
        EXPECT_EQ(png.width, 5);
        EXPECT_EQ(png.height, 3);
        EXPECT_EQ(png.channels, channels);
        EXPECT_EQ(png.pixels, pixels);

        for (const char* extension : {".png", ".bmp", ".tga"}) {
            SCOPED_TRACE(extension);
            const fs::path file = scratch / ("image" + std::to_string(channels) + extension);
            platform::encodeImageFile(file, 5, 3, channels, pixels);
            // Asking for the written count keeps the comparison independent of the count the
            // format stores.
            EXPECT_EQ(platform::decodeImageFile(file, channels).pixels, pixels);
        }
    }
    // Four bytes fit a 1 x 1 RGBA image, so the extension alone is refused.
    EXPECT_THROW(platform::encodeImageFile(scratch / "image.gif", 1, 1, 4, platform::Bytes(4)),
                 platform::Error);
}

}  // namespace
