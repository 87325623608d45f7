/*
 * Holds the laid-out text of one error message and draws it. setErrorMessage measures the lines
 * once and stores text and offsets in two vectors with matching indexes. drawErrorScreen adds
 * those offsets to an origin worked out from the current target size on each call. Layout has to
 * come before drawing, also because it sets the size of the shared default font, whose metrics the
 * origin is read from.
 */
#include "engine/core/err.hpp"

#include "build_version.hpp"
#include "engine/core/window.hpp"
#include "engine/render/texture/font.hpp"
#include "platform/utf8.hpp"

namespace engine {

using omath::vec2;
using omath::vec4;

namespace {

std::vector<std::u32string> lines;
std::vector<vec2> lineOffsets;

constexpr float firstLineRaise = 10;
const vec4 white(1, 1, 1, 1);
const vec4 black(0, 0, 0, 1);

}  // namespace

std::vector<std::string_view> splitErrorLines(std::string_view message) {
    std::vector<std::string_view> split;
    std::size_t start = 0;
    for (std::size_t end = message.find('\n'); end != std::string_view::npos;
         end = message.find('\n', start)) {
        split.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    // The rest is added even when empty: "a\n" gives "a" and "", and an empty message gives one
    // empty line.
    split.push_back(message.substr(start));
    return split;
}

void setErrorMessage(std::string_view message) {
    Font& font = defaultFont();
    font.setSize(errorScreenFontSize);
    lines.clear();
    lineOffsets.clear();
    const float lineHeight = font.metrics().y();
    for (const std::string_view line : splitErrorLines(message)) {
        const std::size_t index = lines.size();
        lines.push_back(platform::toCodePoints(line));
        const float width = font.measure(lines.back()).x();
        // With a line height of 24, three lines get y -10, 24 and 48, so the gap below the first
        // is 34.
        const float y = index == 0 ? -firstLineRaise : static_cast<float>(index) * lineHeight;
        lineOffsets.emplace_back(-width / 2, y);
    }
}

const std::vector<std::u32string>& errorLines() { return lines; }

const std::vector<vec2>& errorLineOffsets() { return lineOffsets; }

vec2 errorScreenOrigin() {
    const float lineHeight = defaultFont().metrics().y();
    // The centre in whole pixels, as the text is placed on whole pixels.
    const int centreX = targetWidth() / 2;
    // Integer division drops the half: a height of 481 gives 240.
    const int centreY = targetHeight() / 2;
    return vec2(static_cast<float>(centreX), static_cast<float>(centreY) - 1.5f * lineHeight);
}

void drawErrorScreen() {
    Font& font = defaultFont();
    const vec2 origin = errorScreenOrigin();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        font.draw(lines[i], origin + lineOffsets[i], white, black);
    }
    font.draw(platform::toCodePoints(std::string("v. ") + buildVersion()), vec2(8, 8), white, black);
    font.flush();
}

const char* buildVersion() { return OM_BUILD_VERSION; }

}  // namespace engine
