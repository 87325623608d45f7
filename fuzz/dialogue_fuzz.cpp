// Fuzz target: a dialogue line or question with its inline markup, revealed
// update by update and drawn at points along the way, as the speech box does.
//
// Input: one control byte, then texts separated by NUL bytes: the speaker
// and the line, or the question and its options. Control bits: 0 a question,
// 1-2 the reveal speed, 3 skip half way, 4-5 options to move the highlight.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/window.hpp"
#include "engine/render/texture/font.hpp"
#include "fuzz/gl_window.hpp"
#include "fuzz/harness.hpp"
#include "platform/freetype.hpp"
#include "runtime/elements/textrenderer.hpp"

namespace {

constexpr int width = 320;
constexpr int height = 240;
// Points of the reveal at which the box is drawn.
constexpr std::size_t drawPoints = 4;
const float speeds[] = {1.0f, 0.5f, 2.5f, 40.0f};

std::vector<std::string> texts(std::string_view bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = bytes.find('\0', start);
        out.emplace_back(bytes.substr(start, end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

void draw(runtime::DialogueRenderer& box) {
    box.draw(omath::vec2(24, 160));
    fuzz::requireNoGlError("the speech box was drawn");
}

void play(std::uint8_t control, const std::vector<std::string>& fields) {
    runtime::DialogueRenderer box;
    box.setSpeed(speeds[control >> 1 & 3]);
    if ((control & 1) != 0) {
        box.pushChoices(fields[0], std::vector<std::string>(fields.begin() + 1, fields.end()));
    } else {
        box.pushText(fields[0], fields.size() > 1 ? fields[1] : std::string());
    }
    for (int moves = control >> 4 & 3; moves > 0; --moves) box.selectNext();
    box.selectPrev();
    static_cast<void>(box.speakerForceTalk());

    const std::size_t length = box.text().size();
    // A step takes at most four updates per unit of speed, a pause twice that more.
    const auto stepUpdates = static_cast<std::size_t>(4.0f / box.speed()) + 2;
    const std::size_t mostUpdates = (length + 2) * stepUpdates * 3;
    std::size_t nextPoint = 0;
    bool skipPending = (control & 8) != 0;
    for (std::size_t update = 0; update < mostUpdates && !box.isDone(); ++update) {
        box.update();
        fuzz::require(box.revealed() <= length, "the reveal stays inside the text");
        if (length != 0 && box.revealed() * drawPoints >= nextPoint * length) {
            draw(box);
            ++nextPoint;
        }
        if (skipPending && box.revealed() * 2 >= length) {
            box.skip();
            skipPending = false;
        }
    }
    if (length != 0) fuzz::require(box.isDone(), "a line is done within its reveal time");
    draw(box);
}

bool startFonts() {
    fuzz::openWindow(width, height);
    if (platform::loadFreeType() != platform::LoadResult::loaded) {
        fuzz::fail("set-up", "FreeType did not load");
    }
    FT_Library library = nullptr;
    if (platform::ft().FT_Init_FreeType(&library) != 0) {
        fuzz::fail("set-up", "FreeType did not start");
    }
    engine::setFreeTypeLibrary(engine::FreeTypeLibrary(library));
    engine::createGlyphDrawingObjects();
    engine::createDefaultFont();
    engine::setRenderTarget({0, 0, width, height}, width, height);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool started = startFonts();
    if (size == 0) return 0;
    const std::vector<std::string> fields =
        texts(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    fuzz::readRefusingDamage([&] { play(data[0], fields); });
    return 0;
}
