// The fatal-error screen's text: the message of the exception that ended
// the game, split into lines that are each centred on their own width, and
// the build version in the corner, drawn in white with the default font on
// the current render target. The loop that shows it is in engine.game.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"

namespace engine {

inline constexpr int errorScreenFontSize = 20;

// The message split at every line feed; a carriage return before one stays
// in its line.
std::vector<std::string_view> splitErrorLines(std::string_view message);

// Sets the default font to the error screen's size and lays the message out:
// its lines and one offset per line from the screen's text origin, (-width / 2,
// -10) for the first and (-width / 2, i × line height) for line i after it.
void setErrorMessage(std::string_view message);
const std::vector<std::u32string>& errorLines();
const std::vector<omath::vec2>& errorLineOffsets();

// The text origin: the target's centre column, 1.5 line heights above its middle.
omath::vec2 errorScreenOrigin();
// Draws the lines and "v. " with the build version at (8, 8), then flushes.
void drawErrorScreen();

const char* buildVersion();

}  // namespace engine
