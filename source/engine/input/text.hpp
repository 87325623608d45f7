// A one-line text editor fed by SDL events: typed and composed (IME) text,
// cursor, selection, deletion and the clipboard. It ignores every event
// until a game starts text input.
#pragma once

#include <string>

#include "platform/sdl.hpp"

namespace engine {

class TextInput {
  public:
    static void handleEvent(const SDL_Event& event);

    // Clears the edited text and starts taking events and SDL text input.
    static void start();
    static bool isActive();
    // Positions are byte indices into the UTF-8 text.
    static const std::string& buffer();
    static int cursor();
    static int selectionLength();
    static const std::string& composition();
};

}  // namespace engine
