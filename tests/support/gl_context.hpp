// A real window with an OpenGL context for tests: SDL's off-screen video
// driver on Mesa's software renderer. No display is needed.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/window.hpp"
#include "platform/gl.hpp"
#include "platform/sdl.hpp"

namespace testing_support {

// Loads SDL2 and starts its video subsystem once per process. (The first
// window keeps the OpenGL driver loaded for the rest of the run.)
inline void startSdlVideo() {
    ASSERT_EQ(platform::loadSdl(), platform::LoadResult::loaded);
    const platform::SdlApi& sdl = platform::sdl();
    ASSERT_EQ(sdl.SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << sdl.SDL_GetError();
}

// Creates the main window as engine start-up does and loads OpenGL for it.
inline void openMainWindow(int width = 640, int height = 480) {
    startSdlVideo();
    engine::setMainWindow(std::make_unique<engine::Window>("Test", width, height));
    engine::mainWindow().makeCurrent();
    const platform::SdlApi& sdl = platform::sdl();
    ASSERT_NE(sdl.SDL_GL_GetCurrentContext(), nullptr) << sdl.SDL_GetError();
    ASSERT_EQ(platform::loadGl(true, [&sdl](const char* name) { return sdl.SDL_GL_GetProcAddress(name); }),
              platform::GlLoadResult::loaded);
}

}  // namespace testing_support
