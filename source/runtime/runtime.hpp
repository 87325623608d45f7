// Joins the game to the engine: the start-up hook (the puppet renderer, the
// puppet clock's time source, vertical sync, the title, the content check,
// the scripting host and the in-game state) and the per-frame update hook of
// the game loop.
#pragma once

#include <span>
#include <string>

namespace runtime {

// The gameInit hook; the arguments are not used.
void startRuntime(std::span<const std::string> args);
// The gameUpdate hook: the top game state's update, then its draw.
void updateRuntime();

}  // namespace runtime
