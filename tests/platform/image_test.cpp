/*
 * Checks image decoding against small fixture files, and encoding against the decoder itself. A
 * decoded image is a flat byte buffer with a width, a height and a channel count; pixelAt() turns
 * a coordinate into a colour and pixelNear() compares two colours within a tolerance. The encoder
 * test needs no fixture: it encodes generated bytes, decodes them again and expects the same bytes
 * back, so it leans on the decoder that the earlier tests check.
 */
#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/error.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

using Pixel = std::array<int, 4>;

const fs::path images = fs::path(OM_TEST_FIXTURES) / "images";

// Rows lie one after another without padding, so in an image 16 pixels wide with 4 channels the
// pixel (15, 15) starts at (15 * 16 + 15) * 4 = 1020. Channels the image lacks keep 0, or 255 for
// alpha. at() throws past the end of the buffer, but an x beyond the width silently lands in the
// next row.
Pixel pixelAt(const platform::Image& image, int x, int y) {
    const auto i = static_cast<std::size_t>((y * image.width + x) * image.channels);
    Pixel pixel{0, 0, 0, 255};
    for (std::size_t c = 0; c < static_cast<std::size_t>(image.channels); ++c) {
        pixel[c] = image.pixels.at(i + c);
    }
    return pixel;
}

// The tolerance is inclusive and applies to each channel alone: at 8, a 247 passes for 255 and a
// 246 does not.
testing::AssertionResult pixelNear(const Pixel& actual, const Pixel& expected, int tolerance) {
    for (std::size_t c = 0; c < 4; ++c) {
        if (std::abs(actual[c] - expected[c]) > tolerance) {
            return testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                   << actual[3] << ") differs from (" << expected[0] << ", " << expected[1] << ", "
                   << expected[2] << ", " << expected[3] << ")";
        }
    }
    return testing::AssertionSuccess();
}

const Pixel red{255, 0, 0, 255};
const Pixel green{0, 255, 0, 255};
const Pixel blue{0, 0, 255, 255};
const Pixel white{255, 255, 255, 255};

// Every format comes out top row first, left to right: red top-left, green
// top-right, blue bottom-left, white bottom-right, whatever order the file
// stores its rows in.
TEST(ImageDecoder, EveryFormatGivesRowsTopFirst) {
    struct Case {
        const char* file;
        int size;
        // What the file itself holds, although 4 channels are asked for below.
        int storedChannels;
        // Only the JPEG gets slack, because its compression is lossy.
        int tolerance;
    };
    const Case cases[] = {
        {"corners.png", 4, 4, 0},
        {"corners.bmp", 4, 3, 0},
        {"corners_bottom_first.tga", 4, 4, 0},
        {"corners_top_first.tga", 4, 4, 0},
        {"quadrants.jpg", 16, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const platform::Image image = platform::decodeImageFile(images / c.file, 4);
        // Fatal, because the corner lookups below take their coordinates and offsets from these
        // sizes.
        ASSERT_EQ(image.width, c.size);
        ASSERT_EQ(image.height, c.size);
        EXPECT_EQ(image.channels, 4);
        EXPECT_EQ(image.storedChannels, c.storedChannels);
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(c.size * c.size * 4));
        const int last = c.size - 1;
        EXPECT_TRUE(pixelNear(pixelAt(image, 0, 0), red, c.tolerance));
        EXPECT_TRUE(pixelNear(pixelAt(image, last, 0), green, c.tolerance));
        EXPECT_TRUE(pixelNear(pixelAt(image, 0, last), blue, c.tolerance));
        EXPECT_TRUE(pixelNear(pixelAt(image, last, last), white, c.tolerance));
    }
}

TEST(ImageDecoder, AlphaStaysStraight) {
    for (const char* file : {"corners.png", "corners_top_first.tga"}) {
        SCOPED_TRACE(file);
        const platform::Image image = platform::decodeImageFile(images / file, 4);
        // Premultiplied by its alpha of 64, this pixel would read about (10, 20, 30, 64).
        EXPECT_EQ(pixelAt(image, 1, 1), (Pixel{40, 80, 120, 64}));
    }
}

TEST(ImageDecoder, GreyAndRgbFilesGiveTheChannelsAskedFor) {
    const platform::Image grey = platform::decodeImageFile(images / "grey.png", 4);
    EXPECT_EQ(grey.storedChannels, 1);
    EXPECT_EQ(grey.channels, 4);
    // The single stored value is copied to red, green and blue. The bytes listed at the end of
    // this test put 85 at index 1, which is (1, 0), and 221 at index 5, which is (2, 1).
    EXPECT_EQ(pixelAt(grey, 1, 0), (Pixel{85, 85, 85, 255}));
    EXPECT_EQ(pixelAt(grey, 2, 1), (Pixel{221, 221, 221, 255}));

    const platform::Image rgb = platform::decodeImageFile(images / "rgb.png", 4);
    EXPECT_EQ(rgb.storedChannels, 3);
    EXPECT_EQ(rgb.pixels.size(), 3u * 2u * 4u);
    EXPECT_EQ(pixelAt(rgb, 2, 1), (Pixel{40, 80, 120, 255})) << "no alpha stored means opaque";

    // Asking for 0 channels keeps the file's own count.
    const platform::Image stored = platform::decodeImageFile(images / "grey.png", 0);
    EXPECT_EQ(stored.channels, 1);
    EXPECT_EQ(stored.pixels, (platform::Bytes{0, 85, 170, 255, 34, 221}));
}

TEST(ImageDecoder, FailuresCarryTheDecodersReason) {
    const platform::Bytes blob = support::bytesOf("not an image at all");
    try {
        platform::decodeImage(blob, 4);
        FAIL() << "an undecodable blob was decoded";
    } catch (const platform::Error& error) {
        EXPECT_STREQ(error.what(), "unknown image type");
    }
    try {
        platform::decodeImageFile(images / "missing.png", 4);
        FAIL() << "a missing file was decoded";
    } catch (const platform::Error& error) {
        EXPECT_STREQ(error.what(), "cannot open file");
    }
}

// Odd widths, so that a writer padding its rows would show.
TEST(ImageEncoder, RoundTripsThroughTheDecoder) {
    support::ScratchDirectory scratch;
    for (int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        platform::Bytes pixels(static_cast<std::size_t>(5 * 3 * channels));
        // Steps of 7 kept to 8 bits give up to 60 different values, so swapped rows, columns or
        // channels would show. Byte 59 becomes 414 - 256 = 158.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);

        // Decoding with 0 shows that the PNG stores the channel count it was given.
        const platform::Image png =
            platform::decodeImage(platform::encodePng(5, 3, channels, pixels), 0);
        EXPECT_EQ(png.width, 5);
        EXPECT_EQ(png.height, 3);
        EXPECT_EQ(png.channels, channels);
        EXPECT_EQ(png.pixels, pixels);

        for (const char* extension : {".png", ".bmp", ".tga"}) {
            SCOPED_TRACE(extension);
            const fs::path file = scratch / ("image" + std::to_string(channels) + extension);
            platform::encodeImageFile(file, 5, 3, channels, pixels);
            // The count is asked for explicitly, so the comparison does not depend on how many
            // channels the format stores.
            EXPECT_EQ(platform::decodeImageFile(file, channels).pixels, pixels);
        }
    }
    // Four bytes fit a 1 by 1 image of 4 channels, which leaves the extension as the reason for
    // the throw.
    EXPECT_THROW(platform::encodeImageFile(scratch / "image.gif", 1, 1, 4, platform::Bytes(4)),
                 platform::Error);
}

}  // namespace
