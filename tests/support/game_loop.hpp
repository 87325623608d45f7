// The game framebuffer as the engine's game loop makes it, for code that
// drives a game state frame by frame itself.
#pragma once

#include <span>
#include <string>

#include "engine/core/window.hpp"
#include "engine/game.hpp"
#include "omath/linalg.hpp"

namespace testing_support {

// One frame of the loop, with hooks that do nothing but end it, leaves the
// framebuffer it made behind. The main window is resized to the logical size
// and asks to close afterwards; nothing else looks at that request.
inline void makeGameFramebuffer(omath::vec2i logicalSize) {
    engine::setGameHooks({
        .gameInit = [](std::span<const std::string>) {},
        .gameUpdate = [] { engine::mainWindow().close(); },
        .gameCleanup = [] {},
        .gameFixedUpdate = {},
        .gamePostUpdate = {},
        .gamePostDraw = {},
    });
    engine::startGame({}, logicalSize);
}

}  // namespace testing_support
