#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/error.hpp"
#include "support/bytes.hpp"
#include "support/child.hpp"
#include "support/damaged.hpp"
#include "support/scratch.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

using Pixel = std::array<int, 4>;

const fs::path images = fs::path(OM_TEST_FIXTURES) / "images";

Pixel pixelAt(const platform::Image& image, int x, int y) {
    const auto i = static_cast<std::size_t>((y * image.width + x) * image.channels);
    Pixel pixel{0, 0, 0, 255};
    for (std::size_t c = 0; c < static_cast<std::size_t>(image.channels); ++c) {
        pixel[c] = image.pixels.at(i + c);
    }
    return pixel;
}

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
        int storedChannels;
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
            const platform::Image image = platform::decodeImageFile(images / c.file, channels);
            const int wanted = channels != 0 ? channels : c.stored;
            const platform::Image expected = platform::decodeImageFile(images / c.png, wanted);
            EXPECT_EQ(image.storedChannels, c.stored);
            EXPECT_EQ(image.channels, wanted);
            ASSERT_EQ(image.width, expected.width);
            ASSERT_EQ(image.height, expected.height);
            EXPECT_EQ(image.pixels, expected.pixels);
        }
    }
}

TEST(ImageDecoder, AlphaStaysStraight) {
    for (const char* file : {"corners.png", "corners_top_first.tga"}) {
        SCOPED_TRACE(file);
        const platform::Image image = platform::decodeImageFile(images / file, 4);
        EXPECT_EQ(pixelAt(image, 1, 1), (Pixel{40, 80, 120, 64}));
    }
}

TEST(ImageDecoder, GreyAndRgbFilesGiveTheChannelsAskedFor) {
    const platform::Image grey = platform::decodeImageFile(images / "grey.png", 4);
    EXPECT_EQ(grey.storedChannels, 1);
    EXPECT_EQ(grey.channels, 4);
    EXPECT_EQ(pixelAt(grey, 1, 0), (Pixel{85, 85, 85, 255}));
    EXPECT_EQ(pixelAt(grey, 2, 1), (Pixel{221, 221, 221, 255}));

    const platform::Image rgb = platform::decodeImageFile(images / "rgb.png", 4);
    EXPECT_EQ(rgb.storedChannels, 3);
    EXPECT_EQ(rgb.pixels.size(), 3u * 2u * 4u);
    EXPECT_EQ(pixelAt(rgb, 2, 1), (Pixel{40, 80, 120, 255})) << "no alpha stored means opaque";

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

// Every refusal is decided from the header and the file's length, before
// the pixels are allocated, and says why.
TEST(ImageDecoder, RefusesDamagedAndForeignImagesWithTheReason) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        // Sizes the pixel data cannot be in the file.
        {"huge.bmp", "the BMP declares 16384 x 16384 pixels, but holds only 0 bytes of pixel data "
                     "(at least 805306368 needed)"},
        {"cut.bmp", "the BMP declares 8 x 8 pixels, but holds only 96 bytes of pixel data (at least 192 needed)"},
        {"huge.tga", "the TGA declares 16384 x 16384 pixels, but holds only 0 bytes of pixel data "
                     "(at least 1073741824 needed)"},
        {"huge_rle.tga", "the TGA declares 16384 x 16384 pixels, but holds only 1000 bytes of "
                         "run-length data (at least 10485760 needed)"},
        {"huge_declared.png", "the PNG declares 8192 x 8192 pixels, but holds only 26 bytes of image data "
                              "(at least 260119 needed)"},
        {"cut_after_header.png", "the PNG declares 64 x 64 pixels, but holds only 0 bytes of image data "
                                 "(at least 15 needed)"},
        {"huge_declared.jpg", "the JPEG declares 8000 x 8000 pixels, but holds only 291 bytes of data "
                              "(at least 125000 needed)"},
        // No pixels at all.
        {"zero_height.bmp", "the BMP has no pixels: it declares 4 x 0"},
        {"zero_width.tga", "the TGA has no pixels: it declares 0 x 4"},
        {"zero_width.png", "the PNG has no pixels: it declares 0 x 16"},
        // More pixels than any image may have, however well they compress.
        {"over_budget.png", "the PNG declares 16385 x 16384 pixels, more than the 268435456 an image may have"},
        {"over_budget.jpg", "the JPEG declares 20000 x 20000 pixels, more than the 268435456 an image may have"},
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
    EXPECT_EQ(pixelAt(tga, 0, 0), green);
    EXPECT_EQ(pixelAt(tga, 299, 1), green);

    const platform::Image zeros = platform::decodeImage(support::damagedFixture("zeros_8192.png"), 4);
    EXPECT_EQ(zeros.width, 8192);
    EXPECT_EQ(zeros.pixels.size(), std::size_t{8192} * 8192 * 4);
    EXPECT_EQ(pixelAt(zeros, 8191, 8191), (Pixel{0, 0, 0, 0}));

    const platform::Image jpeg = platform::decodeImage(support::damagedFixture("small.jpg"), 4);
    EXPECT_EQ(jpeg.width, 16);
    EXPECT_TRUE(pixelNear(pixelAt(jpeg, 8, 8), (Pixel{0x33, 0x66, 0xcc, 255}), 4));
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs the body in a child process that has what it uses now and the given
// mebibytes more of address space, and returns what the body returns.
std::string withLittleMemory(std::size_t mebibytes, const std::function<std::string()>& body) {
    return support::runInChild([&] {
        std::size_t pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (mebibytes << 20);
        setrlimit(RLIMIT_AS, &limit);
        try {
            return body();
        } catch (const platform::Error& error) {
            return std::string(error.what());
        }
    });
}
#endif

// Running out of memory is a refusal with a reason, not an escaping
// std::bad_alloc or a write through a failed allocation: a child process with
// little address space left decodes a 256 MiB image, and encodes 16 MiB of
// noise, whose match lists and compressed copy do not fit beside the
// encoder's filtered rows.
TEST(ImageCodecs, RunningOutOfMemoryIsARefusal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own, so no limit can be set";
#elif defined(_WIN32)
    GTEST_SKIP() << "the address-space limit is set in a forked child, and Windows has no fork";
#else
    const platform::Bytes png = support::damagedFixture("zeros_8192.png");
    EXPECT_EQ(withLittleMemory(64, [&] {
                  platform::decodeImage(png, 4);
                  return std::string("decoded");
              }),
              "not enough memory for 8192 x 8192 pixels");

    // 48 MiB of 24-bit pixels, 64 MiB as RGBA: the BMP decoder allocates
    // the result itself.
    constexpr std::uint32_t side = 4096;
    platform::Bytes bmp = support::bytesOf("BM");
    for (const std::uint32_t field : {54 + side * side * 3, 0u, 54u, 40u, side, side, 1u | 24u << 16, 0u,
                                      side * side * 3, 2835u, 2835u, 0u, 0u}) {
        support::appendU32(bmp, field);
    }
    bmp.resize(bmp.size() + std::size_t{side} * side * 3);
    EXPECT_EQ(withLittleMemory(32, [&] {
                  platform::decodeImage(bmp, 4);
                  return std::string("decoded");
              }),
              "not enough memory for 4096 x 4096 pixels");

    platform::Bytes noise(std::size_t{2048} * 2048 * 4);
    std::uint32_t state = 2463534242U;
    for (std::uint8_t& byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    EXPECT_EQ(withLittleMemory(32, [&] {
                  platform::encodePng(2048, 2048, 4, noise);
                  return std::string("encoded");
              }),
              "Cannot encode the image as PNG: not enough memory");
#endif
}

// Asked for fewer or other channels than stored, every format converts the
// same way: grey from colour with stb's weights, opaque alpha where none is
// stored.
TEST(ImageDecoder, ConvertsToTheChannelsAskedFor) {
    struct Case {
        const char* file;
        int channels;
        int x;
        int y;
        Pixel expected;
        int tolerance;
    };
    const Case cases[] = {
        {"rgb.png", 1, 2, 1, {72, 0, 0, 255}, 0},
        {"rgb.png", 2, 2, 1, {72, 255, 0, 255}, 0},
        {"rgb.png", 3, 0, 0, {255, 0, 0, 255}, 0},
        {"grey.png", 2, 1, 0, {85, 255, 0, 255}, 0},
        {"grey.png", 3, 2, 1, {221, 221, 221, 255}, 0},
        {"corners.png", 2, 1, 1, {72, 64, 0, 255}, 0},
        {"corners.bmp", 1, 0, 0, {76, 0, 0, 255}, 0},
        {"corners_top_first.tga", 3, 1, 1, {40, 80, 120, 255}, 0},
        {"quadrants.jpg", 1, 0, 0, {76, 0, 0, 255}, 8},
        {"quadrants.jpg", 2, 15, 15, {255, 255, 0, 255}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + std::to_string(c.channels));
        const platform::Image image = platform::decodeImageFile(images / c.file, c.channels);
        ASSERT_EQ(image.channels, c.channels);
        ASSERT_EQ(image.pixels.size(),
                  static_cast<std::size_t>(image.width * image.height * c.channels));
        EXPECT_TRUE(pixelNear(pixelAt(image, c.x, c.y), c.expected, c.tolerance));
    }
}

// The channels a file stores, as the puppet library asks for them: a
// transparent colour key or palette entry adds alpha, 16 bits keep their
// high byte, Adobe CMYK becomes RGB (the values stb gave for these files).
TEST(ImageDecoder, StoredChannelsOfKeyedPaletteDeepAndCmykFiles) {
    struct Case {
        const char* file;
        int stored;
        platform::Bytes firstPixels;
        int tolerance;
    };
    const Case cases[] = {
        {"keyed_grey.png", 2, {10, 0, 200, 255}, 0},
        {"keyed_rgb.png", 4, {1, 2, 3, 0, 4, 5, 6, 255}, 0},
        {"palette_alpha.png", 4, {255, 0, 0, 128, 0, 255, 0, 255}, 0},
        {"deep.png", 3, {0x12, 0xAB, 0xFF}, 0},
        {"cmyk.jpg", 3, {255, 0, 0}, 6},
        {"odd_sampling.jpg", 3, {0x33, 0x66, 0xcc}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const platform::Image image = platform::decodeImage(support::damagedFixture(c.file), 0);
        EXPECT_EQ(image.storedChannels, c.stored);
        ASSERT_EQ(image.channels, c.stored);
        ASSERT_GE(image.pixels.size(), c.firstPixels.size());
        for (std::size_t i = 0; i < c.firstPixels.size(); ++i) {
            EXPECT_NEAR(image.pixels[i], c.firstPixels[i], c.tolerance) << "byte " << i;
        }
    }
}

// Odd widths, so that a writer padding its rows would show.
TEST(ImageEncoder, RoundTripsThroughTheDecoder) {
    support::ScratchDirectory scratch;
    for (int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        platform::Bytes pixels(static_cast<std::size_t>(5 * 3 * channels));
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);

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
            EXPECT_EQ(platform::decodeImageFile(file, channels).pixels, pixels);
        }
    }
    EXPECT_THROW(platform::encodeImageFile(scratch / "image.gif", 1, 1, 4, platform::Bytes(4)),
                 platform::Error);
}

}  // namespace
