/*
 * Reveals dialogue text a few characters at a time and draws the revealed part with its inline
 * effects. Incoming text becomes code points, and one count says how long the visible prefix is.
 * The update ticks grow that count and jump over markup codes, while drawing walks the same prefix
 * again and turns the codes into colour, wave and shake. Options appear only once the question is
 * done, and the selected index outlives each new text.
 */
#include "runtime/elements/textrenderer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "engine/game.hpp"
#include "engine/render/texture/font.hpp"
#include "platform/utf8.hpp"
#include "runtime/elements/character.hpp"

namespace runtime {

namespace {

constexpr int fontSize = 20;
const omath::vec4 white(1, 1, 1, 1);
const omath::vec4 outlineBlack(0, 0, 0, 1);
const omath::vec4 highlightYellow(1, 1, 0, 1);

// The generator is seeded once and keeps running between calls, so shaking glyphs get fresh
// offsets in each frame. Results lie from 0 up to, but not including, 1.
float shakeRandom() {
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
}

int hexDigit(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
    return -1;
}

// The reveal in update() and the parsing in drawText() both step over this many digits, so the two
// must agree.
constexpr std::size_t colorDigits = 8;

// The colour RRGGBBAA written at `at`, or none when fewer than eight
// characters follow or one of them is not a hexadecimal digit.
std::optional<omath::vec4> readColor(std::u32string_view text, std::size_t at) {
    if (at + colorDigits > text.size()) return std::nullopt;
    float channels[4];
    for (std::size_t channel = 0; channel < 4; ++channel) {
        const int high = hexDigit(text[at + 2 * channel]);
        const int low = hexDigit(text[at + 2 * channel + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits make one channel: "80" gives 8 * 16 + 0 = 128, and 128 / 255 is about 0.5.
        channels[channel] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    return omath::vec4(channels[0], channels[1], channels[2], channels[3]);
}

}  // namespace

// The speaker is kept twice: as code points for drawing, and as the original bytes for the
// character lookup. Clearing the options is what turns isChoice() off.
void DialogueRenderer::pushText(std::string_view speaker, std::string_view line) {
    speakerText_ = platform::toCodePoints(speaker);
    speakerName_.assign(speaker);
    text_ = platform::toCodePoints(line);
    choices_.clear();
    done_ = text_.empty();
    revealed_ = 0;
}

void DialogueRenderer::pushChoices(std::string_view question, const std::vector<std::string>& options) {
    text_ = platform::toCodePoints(question);
    speakerText_.clear();
    speakerName_.clear();
    done_ = false;
    revealed_ = 0;
    choices_.clear();
    for (const std::string& option : options) choices_.push_back(platform::toCodePoints(option));
    // The floor of 0 keeps the clamp's bounds in order when there are no options. A selection of 3
    // moved into two options becomes 1.
    const auto last = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(choices_.size()) - 1, 0);
    selected_ = std::clamp<std::ptrdiff_t>(selected_, 0, last);
}

// The speed divides in update(), so zero must not get through; NaN also fails the comparison and
// becomes 1.
void DialogueRenderer::setSpeed(float speed) { speed_ = speed > 0 ? speed : 1.0f; }

bool DialogueRenderer::speakerForceTalk() const {
    const Character* speaker = findCharacter(speakerName_);
    return speaker != nullptr && speaker->forceTalk;
}

void DialogueRenderer::skip() {
    done_ = true;
    // The count is unsigned, so an empty text needs its own case to keep 0 - 1 from wrapping.
    revealed_ = text_.empty() ? 0 : text_.size() - 1;
}

void DialogueRenderer::selectNext() {
    const auto last = static_cast<std::ptrdiff_t>(choices_.size()) - 1;
    // Stops at the final option without wrapping round. With no options `last` is -1, and the
    // outer max brings the result back to 0.
    selected_ = std::max<std::ptrdiff_t>(std::min(selected_ + 1, last), 0);
}

void DialogueRenderer::selectPrev() { selected_ = std::max<std::ptrdiff_t>(selected_ - 1, 0); }

void DialogueRenderer::update() {
    if (text_.empty()) return;
    // At speed 1 this is 4: four updates only count and the fifth reveals. At speed 2 it is 2, so
    // every third update reveals.
    const float stepFrames = static_cast<float>(framesPerChar_) / speed_;
    if (static_cast<float>(timer_) < stepFrames) {
        ++timer_;
        return;
    }
    timer_ = 0;
    const std::size_t length = text_.size();
    // The text becomes done one whole step after its final character appeared, not together with
    // it.
    if (revealed_ + 1 > length) {
        done_ = true;
        return;
    }
    // The next character comes with the run of spaces after it.
    while (revealed_ + 1 < length && text_[revealed_ + 1] == U' ') ++revealed_;
    ++revealed_;
    // Markup costs no time: its code (and a colour's digits) come in the same
    // step, with one more character after it.
    const auto revealMore = [&](std::size_t count) { revealed_ = std::min(revealed_ + count, length); };
    // The increment above makes the count at least 1, so the index stays in range. For
    // "§cFF0000FFHi" the count goes from 1 to 10 over the code and then to 11, showing the H. If
    // that extra character is another "§", the loop handles its code too.
    while (revealed_ < length && text_[revealed_ - 1] == markupSign) {
        switch (text_[revealed_]) {
            case U'r':
            case U's':
            case U'w': revealMore(1); break;
            case U'c': revealMore(1 + colorDigits); break;
            case U'p':
                // At speed 1 the timer starts at -8, so twelve updates only count and the
                // thirteenth reveals. Returning here holds back the character after the pause.
                timer_ = -static_cast<std::int64_t>(2.0f * stepFrames);
                revealMore(1);
                return;
            default: break;
        }
        revealMore(1);
    }
}

void DialogueRenderer::drawText(omath::vec2 position, std::u32string_view part, const omath::vec4& color,
                                std::u32string_view whole) {
    if (text_.empty()) return;
    engine::Font& font = engine::defaultFont();
    omath::vec2 cursor = position;
    omath::vec4 current = color;
    float rotation = 0;
    bool wave = false;
    bool shake = false;
    int glyphsDrawn = 0;

    const auto drawCharacter = [&](char32_t character) {
        omath::vec2 offset(0, 0);
        if (wave) {
            const auto s =
                static_cast<float>(std::sin(2.0 * engine::currentTime() + static_cast<double>(glyphsDrawn)));
            offset = omath::vec2(0, 4 * s);
            rotation = 0.05f * s;
        } else if (shake) {
            const float u = shakeRandom();
            const float v = shakeRandom();
            offset = omath::vec2(2 * u, 2 * v);
        } else {
            rotation = 0;
        }
        if (character == U'\n') {
            cursor.x() = position.x();
            cursor.y() += font.metrics().y();
            return;
        }
        // The offset moves only this glyph; the cursor advances without it, so wave and shake
        // don't add up along the line.
        const omath::vec2 point = cursor + offset;
        font.drawGlyphOutline(character, point, omath::vec2(0, 0), -rotation, outlineBlack);
        font.drawGlyph(character, point, omath::vec2(0, 0), -rotation, current);
        cursor.x() += font.advance(character).x();
        ++glyphsDrawn;
    };

    std::size_t i = 0;
    while (i < part.size()) {
        if (part[i] == markupSign) {
            if (i + 1 >= whole.size()) break;
            bool consumed = true;
            // `part` can end right after the sign, so the letter is read from `whole`. One index
            // serves both, which requires `part` to be a prefix of `whole`.
            switch (whole[i + 1]) {
                case U'r':
                    current = white;
                    wave = false;
                    shake = false;
                    break;
                case U'w': wave = !wave; break;
                case U's': shake = !shake; break;
                case U'p': break;
                case U'c':
                    if (const auto parsed = readColor(whole, i + 2)) {
                        // Digits not revealed yet are not drawn either.
                        if (i + 2 + colorDigits <= part.size()) current = *parsed;
                        // Together with the 2 added below this passes all ten characters of the
                        // code. When `part` ends among the digits, the index lands beyond its end
                        // and the loop stops.
                        i += colorDigits;
                    } else {
                        consumed = false;
                    }
                    break;
                default: consumed = false; break;
            }
            if (consumed) {
                i += 2;
                continue;
            }
        }
        drawCharacter(part[i]);
        ++i;
    }
}

void DialogueRenderer::draw(omath::vec2 position) {
    engine::Font& font = engine::defaultFont();
    font.setSize(fontSize);
    if (text_.empty()) return;
    const std::u32string_view shown = revealedText();
    drawText(position, shown, white, text_);
    if (isChoice() && done_) {
        // Options start below the measured question, and each moves the next one down by its own
        // height, so the font size must be set before this.
        float height = font.measure(shown).y();
        for (std::size_t i = 0; i < choices_.size(); ++i) {
            const bool highlighted = static_cast<std::ptrdiff_t>(i) == selected_;
            const std::u32string line = (highlighted ? U"> " : U"  ") + choices_[i];
            drawText(position + omath::vec2(64, height), line, highlighted ? highlightYellow : white, line);
            height += font.measure(choices_[i]).y();
        }
    }
    if (!speakerText_.empty()) {
        font.drawWithOutline(speakerText_, position + omath::vec2(-16, -28), white, outlineBlack);
    }
    font.flush();
}

}  // namespace runtime
