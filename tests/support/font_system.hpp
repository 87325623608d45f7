// The engine's fonts on real FreeType, as engine start-up makes them, on the
// window of gl_context.hpp, and the pixels of the window read back to see
// what text drawing produced.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/core/window.hpp"
#include "engine/render/texture/font.hpp"
#include "platform/freetype.hpp"
#include "platform/gl.hpp"
#include "support/gl_context.hpp"

namespace testing_support {

// The library, the glyph drawing objects and the default font. Undo with
// engine::releaseFonts() before the window goes.
inline void startFontSystem() {
    ASSERT_EQ(platform::loadFreeType(), platform::LoadResult::loaded);
    FT_Library library = nullptr;
    ASSERT_EQ(platform::ft().FT_Init_FreeType(&library), 0);
    engine::setFreeTypeLibrary(engine::FreeTypeLibrary(library));
    engine::createGlyphDrawingObjects();
    engine::createDefaultFont();
}

inline void clearToBlack() {
    const platform::GlApi& gl = platform::gl();
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The main window with the fonts started, the whole window as the render
// target, cleared to opaque black.
inline void openWindowWithFonts(int width, int height) {
    openMainWindow(width, height);
    startFontSystem();
    engine::setRenderTarget({0, 0, width, height}, width, height);
    clearToBlack();
}

inline void closeWindowWithFonts() {
    engine::releaseFonts();
    engine::destroyMainWindow();
}

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
    bool isBlack() const { return r == 0 && g == 0 && b == 0; }
};

// The bound framebuffer's pixels, addressed with y growing downwards.
class Pixels {
  public:
    static Pixels read(int width, int height) {
        Pixels pixels;
        pixels.width = width;
        pixels.height = height;
        pixels.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        const platform::GlApi& gl = platform::gl();
        gl.glFinish();
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
        return pixels;
    }

    Rgba at(int x, int y) const {
        return rgba[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)];
    }

    // Smallest box (left, top, right, bottom; right and bottom exclusive)
    // around every pixel that is not black inside the given region.
    struct Box {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool empty() const { return right <= left || bottom <= top; }
        bool operator==(const Box&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Box& box) {
            return out << "[" << box.left << ", " << box.top << ", " << box.right << ", " << box.bottom
                       << ")";
        }
    };
    Box ink(int left, int top, int right, int bottom) const {
        Box box{right, bottom, left, top};
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                if (at(x, y).isBlack()) continue;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
        return box;
    }
    Box ink() const { return ink(0, 0, width, height); }

    int width = 0;
    int height = 0;
    std::vector<Rgba> rgba;
};

}  // namespace testing_support
