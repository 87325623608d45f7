#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/error.hpp"
#include "support/bytes.hpp"
#include "support/child.hpp"
#include "support/damaged.hpp"
#include "support/images.hpp"
#include "support/scratch.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using support::Pixel;
using support::pixelAt;
using support::pixelNear;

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
        const platform::Image image = platform::decodeImageFile(support::imageFixtures / c.file, 4);
        ASSERT_EQ(image.width, c.size);
        ASSERT_EQ(image.height, c.size);
        EXPECT_EQ(image.channels, 4);
        EXPECT_EQ(image.storedChannels, c.storedChannels);
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(c.size * c.size * 4));
        const int last = c.size - 1;
        EXPECT_TRUE(pixelNear(pixelAt(image, 0, 0), support::red, c.tolerance));
        EXPECT_TRUE(pixelNear(pixelAt(image, last, 0), support::green, c.tolerance));
        EXPECT_TRUE(pixelNear(pixelAt(image, 0, last), support::blue, c.tolerance));
        EXPECT_TRUE(pixelNear(pixelAt(image, last, last), support::white, c.tolerance));
    }
}

TEST(ImageDecoder, AlphaStaysStraight) {
    for (const char* file : {"corners.png", "corners_top_first.tga"}) {
        SCOPED_TRACE(file);
        const platform::Image image = platform::decodeImageFile(support::imageFixtures / file, 4);
        EXPECT_EQ(pixelAt(image, 1, 1), (Pixel{40, 80, 120, 64}));
    }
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
        platform::decodeImageFile(support::imageFixtures / "missing.png", 4);
        FAIL() << "a missing file was decoded";
    } catch (const platform::Error& error) {
        EXPECT_STREQ(error.what(), "cannot open file");
    }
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
    EXPECT_EQ(withLittleMemory(64,
                               [&] {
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
    EXPECT_EQ(withLittleMemory(32,
                               [&] {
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
    EXPECT_EQ(withLittleMemory(32,
                               [&] {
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
        const platform::Image image = platform::decodeImageFile(support::imageFixtures / c.file, c.channels);
        ASSERT_EQ(image.channels, c.channels);
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width * image.height * c.channels));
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

}  // namespace
