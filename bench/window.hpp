// The window a rendering benchmark draws in: SDL's off-screen driver (unless
// SDL_VIDEODRIVER says otherwise), OpenGL, FreeType and the default font.
#pragma once

#include <cstdlib>
#include <memory>

#include "engine/core/window.hpp"
#include "engine/render/texture/font.hpp"
#include "platform/freetype.hpp"
#include "platform/gl.hpp"
#include "platform/sdl.hpp"

namespace bench {

// False when a library, the window or its context is missing.
inline bool openWindowWithFonts(const char* title, int width, int height) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (platform::loadSdl() != platform::LoadResult::loaded) return false;
    if (platform::sdl().SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    engine::setMainWindow(std::make_unique<engine::Window>(title, width, height));
    engine::mainWindow().makeCurrent();
    const platform::SdlApi& sdl = platform::sdl();
    if (platform::loadGl(sdl.SDL_GL_GetCurrentContext() != nullptr, [&sdl](const char* name) {
            return sdl.SDL_GL_GetProcAddress(name);
        }) != platform::GlLoadResult::loaded) {
        return false;
    }
    engine::mainWindow().resetViewport();
    if (platform::loadFreeType() != platform::LoadResult::loaded) return false;
    FT_Library library = nullptr;
    if (platform::ft().FT_Init_FreeType(&library) != 0) return false;
    engine::setFreeTypeLibrary(engine::FreeTypeLibrary(library));
    engine::createGlyphDrawingObjects();
    engine::createDefaultFont();
    return true;
}

}  // namespace bench
