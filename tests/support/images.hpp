// The image tests' committed fixtures (tests/fixtures/images, made by
// tests/fixtures/make_images.py) and the pixels decoded from them: one pixel
// read as RGBA (opaque where the image stores no alpha) and compared with a
// tolerance, and the corner colours of the fixture pictures.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <filesystem>

#include "platform/image.hpp"

namespace support {

inline const std::filesystem::path imageFixtures = std::filesystem::path(OM_TEST_FIXTURES) / "images";

using Pixel = std::array<int, 4>;

inline Pixel pixelAt(const platform::Image& image, int x, int y) {
    const auto i = static_cast<std::size_t>((y * image.width + x) * image.channels);
    Pixel pixel{0, 0, 0, 255};
    for (std::size_t c = 0; c < static_cast<std::size_t>(image.channels); ++c) {
        pixel[c] = image.pixels.at(i + c);
    }
    return pixel;
}

inline testing::AssertionResult pixelNear(const Pixel& actual, const Pixel& expected, int tolerance) {
    for (std::size_t c = 0; c < 4; ++c) {
        if (std::abs(actual[c] - expected[c]) > tolerance) {
            return testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
                   << ") differs from (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                   << expected[3] << ")";
        }
    }
    return testing::AssertionSuccess();
}

inline constexpr Pixel red{255, 0, 0, 255};
inline constexpr Pixel green{0, 255, 0, 255};
inline constexpr Pixel blue{0, 0, 255, 255};
inline constexpr Pixel white{255, 255, 255, 255};

}  // namespace support
