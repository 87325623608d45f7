/*
 * Decodes a one-channel and a three-channel PNG and checks that the stored channel count is
 * reported apart from the count delivered.
 */
#include "platform/image.hpp"

#include <gtest/gtest.h>

#include "support/images.hpp"

namespace {

using support::Pixel;
using support::pixelAt;

TEST(ImageDecoder, GreyAndRgbFilesGiveTheChannelsAskedFor) {
    const platform::Image grey = platform::decodeImageFile(support::imageFixtures / "grey.png", 4);
    EXPECT_EQ(grey.storedChannels, 1);
    EXPECT_EQ(grey.channels, 4);
    EXPECT_EQ(pixelAt(grey, 1, 0), (Pixel{85, 85, 85, 255}));
    EXPECT_EQ(pixelAt(grey, 2, 1), (Pixel{221, 221, 221, 255}));

    const platform::Image rgb = platform::decodeImageFile(support::imageFixtures / "rgb.png", 4);
    EXPECT_EQ(rgb.storedChannels, 3);
    EXPECT_EQ(rgb.pixels.size(), 3u * 2u * 4u);
    EXPECT_EQ(pixelAt(rgb, 2, 1), (Pixel{40, 80, 120, 255})) << "no alpha stored means opaque";

    // Asking for 0 channels keeps the stored layout, here one byte per pixel with the top row
    // first. In the 3 x 2 picture, pixel (2, 1) is byte 1 * 3 + 2 = 5, the 221 seen above.
    const platform::Image stored = platform::decodeImageFile(support::imageFixtures / "grey.png", 0);
    EXPECT_EQ(stored.channels, 1);
    EXPECT_EQ(stored.pixels, (platform::Bytes{0, 85, 170, 255, 34, 221}));
}

}  // namespace
