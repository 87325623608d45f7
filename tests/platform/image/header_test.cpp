#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/error.hpp"
#include "support/damaged.hpp"
#include "support/images.hpp"

namespace {

using support::Pixel;
using support::pixelAt;
using support::pixelNear;

// Every refusal is decided from the header and the file's length, before
// the pixels are allocated, and says why.
TEST(ImageDecoder, RefusesDamagedAndForeignImagesWithTheReason) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        // Sizes the pixel data cannot be in the file.
        {"huge.bmp",
         "the BMP declares 16384 x 16384 pixels, but holds only 0 bytes of pixel data "
         "(at least 805306368 needed)"},
        {"cut.bmp",
         "the BMP declares 8 x 8 pixels, but holds only 96 bytes of pixel data (at least 192 needed)"},
        {"huge.tga",
         "the TGA declares 16384 x 16384 pixels, but holds only 0 bytes of pixel data "
         "(at least 1073741824 needed)"},
        {"huge_rle.tga",
         "the TGA declares 16384 x 16384 pixels, but holds only 1000 bytes of "
         "run-length data (at least 10485760 needed)"},
        {"huge_declared.png",
         "the PNG declares 8192 x 8192 pixels, but holds only 26 bytes of image data "
         "(at least 260119 needed)"},
        {"cut_after_header.png",
         "the PNG declares 64 x 64 pixels, but holds only 0 bytes of image data "
         "(at least 15 needed)"},
        {"huge_declared.jpg",
         "the JPEG declares 8000 x 8000 pixels, but holds only 291 bytes of data "
         "(at least 125000 needed)"},
        // No pixels at all.
        {"zero_height.bmp", "the BMP has no pixels: it declares 4 x 0"},
        {"zero_width.tga", "the TGA has no pixels: it declares 0 x 4"},
        {"zero_width.png", "the PNG has no pixels: it declares 0 x 16"},
        // More pixels than any image may have, however well they compress.
        {"over_budget.png",
         "the PNG declares 16385 x 16384 pixels, more than the 268435456 an image may have"},
        {"over_budget.jpg",
         "the JPEG declares 20000 x 20000 pixels, more than the 268435456 an image may have"},
        // A sampling JPEG has no room for, which would make a block stand
        // for more pixels than the data check allows for.
        {"oversampled.jpg", "the JPEG frame header is damaged (a sampling of 15 by 1)"},
        // Cut inside the compressed rows: the reader's own reason.
        {"cut_in_data.png", "the PNG data is cut short"},
        // Formats the game does not take, known by their signatures.
        {"grey16.pgm", "PNM (PBM, PGM or PPM) images are not supported (only PNG, JPEG, BMP and TGA)"},
        {"anim.gif", "GIF images are not supported (only PNG, JPEG, BMP and TGA)"},
        {"sky.hdr", "HDR images are not supported (only PNG, JPEG, BMP and TGA)"},
        {"layers.psd", "PSD images are not supported (only PNG, JPEG, BMP and TGA)"},
        {"rle8.bmp", "the BMP is run-length encoded, which is not supported"},
        // A TGA header whose fields do not go together is no TGA.
        {"bad_type.tga", "unknown image type"},
        {"bad_depth.tga", "unknown image type"},
        {"bad_colour_map.tga", "unknown image type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            const platform::Image image = platform::decodeImage(support::damagedFixture(c.file), 4);
            ADD_FAILURE() << "decoded as " << image.width << " x " << image.height;
        } catch (const platform::Error& error) {
            EXPECT_STREQ(error.what(), c.reason);
        }
    }
}

// The checks refuse only what cannot be real: a run-length TGA at the
// smallest its packets can be, and files that compress well, still decode.
TEST(ImageDecoder, SmallestRealFilesStillDecode) {
    const platform::Image tga = platform::decodeImage(support::damagedFixture("solid_rle.tga"), 4);
    ASSERT_EQ(tga.width, 300);
    ASSERT_EQ(tga.height, 2);
    EXPECT_EQ(pixelAt(tga, 0, 0), support::green);
    EXPECT_EQ(pixelAt(tga, 299, 1), support::green);

    const platform::Image zeros = platform::decodeImage(support::damagedFixture("zeros_8192.png"), 4);
    EXPECT_EQ(zeros.width, 8192);
    EXPECT_EQ(zeros.pixels.size(), std::size_t{8192} * 8192 * 4);
    EXPECT_EQ(pixelAt(zeros, 8191, 8191), (Pixel{0, 0, 0, 0}));

    const platform::Image jpeg = platform::decodeImage(support::damagedFixture("small.jpg"), 4);
    EXPECT_EQ(jpeg.width, 16);
    EXPECT_TRUE(pixelNear(pixelAt(jpeg, 8, 8), (Pixel{0x33, 0x66, 0xcc, 255}), 4));
}

}  // namespace
