// The dialogue renderer: the line in the speech box revealed character by
// character (typewriter style) with its inline markup, the speaker's name
// above it, or a question with its options and the highlighted one. Drawn
// with the engine's default font at size 20; reads the engine clock for the
// wave effect and the characters' records for forced talking.
//
// Markup is "§" followed by a code letter: §r back to white and plain, §w
// wave on/off, §s shake on/off, §p a pause in the reveal, §cRRGGBBAA a colour
// in hexadecimal. A "§" with any other letter, and a colour code that is cut
// short or has a digit that is not hexadecimal, is drawn as ordinary text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"

namespace runtime {

inline constexpr char32_t markupSign = U'\u00A7';

class DialogueRenderer {
  public:
    // A new line; an empty one is done at once. The selection, the reveal
    // timer and the speed carry over.
    void pushText(std::string_view speaker, std::string_view line);
    // A question without a speaker; an empty question is not done at once.
    // The highlighted option stays where it was, moved into the new options.
    void pushChoices(std::string_view question, const std::vector<std::string>& options);

    // Speeds of zero or less become 1.
    void setSpeed(float speed);
    float speed() const { return speed_; }
    const std::string& speakerName() const { return speakerName_; }
    // The forceTalk of the speaking character; false when no character has
    // the speaker's name.
    bool speakerForceTalk() const;
    bool isDone() const { return done_; }
    bool isChoice() const { return !choices_.empty(); }
    // Done at once; the last character shows with the next reveal step.
    void skip();
    void selectNext();
    void selectPrev();
    // The highlighted option counted from 1, as the script receives it.
    std::int32_t selectedChoice() const { return static_cast<std::int32_t>(selected_ + 1); }

    // One reveal tick, once per in-game update.
    void update();
    // Draws `part` with its markup at `position`, starting in `color`. `whole`
    // is the text part was cut from: markup that part cuts off is read on there.
    void drawText(omath::vec2 position, std::u32string_view part, const omath::vec4& color,
                  std::u32string_view whole);
    // The line or question, the options once it is complete, and the
    // speaker's name 16 left of and 28 above the text; then flushes the font.
    void draw(omath::vec2 position);

    const std::u32string& text() const { return text_; }
    const std::u32string& speakerText() const { return speakerText_; }
    const std::vector<std::u32string>& choices() const { return choices_; }
    std::size_t revealed() const { return revealed_; }
    std::u32string_view revealedText() const { return {text_.data(), revealed_}; }

  private:
    std::u32string text_;
    std::u32string speakerText_;
    std::vector<std::u32string> choices_;
    std::string speakerName_;
    bool done_ = false;
    std::size_t revealed_ = 0;
    std::ptrdiff_t selected_ = 0;
    float speed_ = 1.0f;
    // Updates since the last reveal step; negative during a pause.
    std::int64_t timer_ = 0;
    std::int64_t framesPerChar_ = 4;
};

}  // namespace runtime
