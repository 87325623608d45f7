#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/images.hpp"

namespace {

// Every kind of BMP the decoder takes, and a TGA whose palette is as large
// as its pixels, decode to the pixels of a PNG of the same picture in every
// channel count: rows bottom or top first, padded rows, plain and bit-field
// pixels of 16, 24 and 32 bits, palettes of 1, 4 and 8 bits.
TEST(ImageDecoder, BmpAndTgaKindsDecodeLikeThePngOfTheirPicture) {
    struct Case {
        const char* file;
        const char* png;
        int stored;
    };
    const Case cases[] = {
        {"shades24.bmp", "shades_rgb.png", 3},
        {"shades24_top_first.bmp", "shades_rgb.png", 3},
        {"shades32.bmp", "shades.png", 4},
        {"shades32_no_alpha.bmp", "shades_rgb.png", 4},
        {"shades32_fields_top_first.bmp", "shades.png", 4},
        {"eight16_565.bmp", "eight.png", 3},
        {"eight16_555.bmp", "eight.png", 3},
        {"eight8.bmp", "eight.png", 3},
        {"eight4_top_first.bmp", "eight.png", 3},
        {"two1.bmp", "two.png", 3},
        {"palette256.tga", "palette256.png", 4},
    };
    for (const Case& c : cases) {
        for (int channels = 0; channels <= 4; ++channels) {
            SCOPED_TRACE(std::string(c.file) + " as " + std::to_string(channels));
            const platform::Image image =
                platform::decodeImageFile(support::imageFixtures / c.file, channels);
            const int wanted = channels != 0 ? channels : c.stored;
            const platform::Image expected =
                platform::decodeImageFile(support::imageFixtures / c.png, wanted);
            EXPECT_EQ(image.storedChannels, c.stored);
            EXPECT_EQ(image.channels, wanted);
            ASSERT_EQ(image.width, expected.width);
            ASSERT_EQ(image.height, expected.height);
            EXPECT_EQ(image.pixels, expected.pixels);
        }
    }
}

}  // namespace
