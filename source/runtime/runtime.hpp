// Joins the game to the engine: the start-up hook and the per-frame update
// hook of the game loop.
#pragma once

#include <span>
#include <string>

namespace runtime {

// The gameInit hook; the arguments are not used.
void startRuntime(std::span<const std::string> args);
// The gameUpdate hook: the top game state's update, then its draw.
void updateRuntime();

}  // namespace runtime
