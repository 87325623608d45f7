// The OpenGL context of the fuzz targets that draw or make textures: one
// off-screen window on Mesa's software renderer for the whole process, as
// the game makes its window at start-up.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/window.hpp"
#include "fuzz/harness.hpp"
#include "platform/gl.hpp"
#include "platform/sdl.hpp"

namespace fuzz {

// Settings the caller's environment does not choose: no display and no GPU here.
inline void preferHeadlessDrivers() {
#ifndef _WIN32
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LP_NUM_THREADS", "2", 0);
#endif
}

inline void openWindow(int width, int height) {
    preferHeadlessDrivers();
    if (platform::loadSdl() != platform::LoadResult::loaded) fail("set-up", "SDL2 did not load");
    const platform::SdlApi& sdl = platform::sdl();
    if (sdl.SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fail("set-up", std::string("SDL video did not start: ") + sdl.SDL_GetError());
    }
    engine::setMainWindow(std::make_unique<engine::Window>("Fuzz", width, height));
    engine::mainWindow().makeCurrent();
    if (platform::loadGl(sdl.SDL_GL_GetCurrentContext() != nullptr, [&sdl](const char* name) {
            return sdl.SDL_GL_GetProcAddress(name);
        }) != platform::GlLoadResult::loaded) {
        fail("set-up", std::string("OpenGL did not load: ") + sdl.SDL_GetError());
    }
}

// An input must not leave an OpenGL error behind: the game never reads them,
// so a pending one is a failure nobody was told of.
inline void requireNoGlError(const char* after) {
    const GLenum error = platform::gl().glGetError();
    if (error != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(error));
        fail("pending GL error", std::string(code) + " after " + after);
    }
}

}  // namespace fuzz
