#include "engine/input/keyboard.hpp"

#include <algorithm>

#include "platform/sdl.hpp"

namespace engine {

namespace {

KeyboardState keyboardState{};

}  // namespace

KeyboardState Keyboard::getState() {
    int length = 0;
    const Uint8* keys = platform::sdl().SDL_GetKeyboardState(&length);
    if (keys != nullptr) {
        keyboardState.fill(0);
        const auto count =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), keyboardStateSize);
        std::copy_n(keys, count, keyboardState.begin());
    }
    return keyboardState;
}

}  // namespace engine
