// Rendering helpers for tests: a fixture with the main window and the
// engine's shared render objects, made before and released after each test,
// and pixels read back from the bound framebuffer with a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "engine/core/window.hpp"
#include "engine/render/batcher.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/texture/atlas.hpp"
#include "platform/gl.hpp"
#include "support/gl_context.hpp"

namespace testing_support {

struct Rgba {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

namespace colors {
inline constexpr Rgba red{255, 0, 0, 255};
inline constexpr Rgba green{0, 255, 0, 255};
inline constexpr Rgba blue{0, 0, 255, 255};
inline constexpr Rgba white{255, 255, 255, 255};
inline constexpr Rgba black{0, 0, 0, 255};
inline constexpr Rgba clear{0, 0, 0, 0};
}  // namespace colors

// Clears colour and depth of the bound framebuffer.
inline void clearTo(float r, float g, float b, float a) {
    platform::gl().glClearColor(r, g, b, a);
    platform::gl().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Channels as bytes of a colour given in 0..1.
inline Rgba rgba(double r, double g, double b, double a = 1) {
    const auto byte = [](double v) { return static_cast<int>(v * 255 + 0.5); };
    return {byte(r), byte(g), byte(b), byte(a)};
}

inline testing::AssertionResult colorNear(const Rgba& actual, const Rgba& expected, int tolerance = 2) {
    const bool near =
        std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance;
    if (near) return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

// The pixels of the bound read framebuffer, addressed with y growing down
// from its top row, the way 2D drawing addresses them.
class Pixels {
  public:
    Pixels(int width, int height) : width_(width), height_(height) {
        bytes_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        const platform::GlApi& gl = platform::gl();
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes_.data());
    }

    int width() const { return width_; }
    int height() const { return height_; }

    Rgba at(int x, int y) const {
        const std::size_t row = static_cast<std::size_t>(height_ - 1 - y);
        const std::size_t i = (row * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
        return {bytes_[i], bytes_[i + 1], bytes_[i + 2], bytes_[i + 3]};
    }

  private:
    int width_;
    int height_;
    std::vector<std::uint8_t> bytes_;
};

// RGBA bytes of a width × height image filled with one colour.
inline std::vector<std::uint8_t> solidImage(int width, int height, const Rgba& color) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int i = 0; i < width * height; ++i) {
        for (int channel : {color.r, color.g, color.b, color.a}) {
            pixels.push_back(static_cast<std::uint8_t>(channel));
        }
    }
    return pixels;
}

// A texture of whole-texel colours, rows top first, sampled without blending
// neighbours (or the transparent border) so that every texel's colour is exact.
inline engine::Texture texelTexture(int width, int height, const std::vector<Rgba>& texels) {
    std::vector<std::uint8_t> bytes;
    for (const Rgba& c : texels) {
        for (int channel : {c.r, c.g, c.b, c.a}) bytes.push_back(static_cast<std::uint8_t>(channel));
    }
    engine::Texture texture(bytes, width, height);
    texture.setFiltering(GL_NEAREST);
    return texture;
}

// The main window with the sprite batch and the atlas collection that start-up
// makes; every test must leave OpenGL without an error.
class RenderTest : public testing::Test {
  protected:
    void SetUp() override {
        openMainWindow(windowWidth(), windowHeight());
        engine::createSpriteBatch();
        engine::createAtlasCollection();
    }
    void TearDown() override {
        EXPECT_EQ(platform::gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        engine::destroyAtlasCollection();
        engine::destroySpriteBatch();
        engine::destroyMainWindow();
    }
    virtual int windowWidth() const { return 640; }
    virtual int windowHeight() const { return 480; }
};

}  // namespace testing_support
