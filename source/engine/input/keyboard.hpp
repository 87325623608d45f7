// Snapshots of the keyboard: which keys are held, by SDL scancode, as of the
// last event pump.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

inline constexpr std::size_t keyboardStateSize = 512;
using KeyboardState = std::array<std::uint8_t, keyboardStateSize>;

class Keyboard {
  public:
    // A new copy of the newest state; the previous one when SDL has none.
    static KeyboardState getState();
};

}  // namespace engine
