/*
 * Measures and draws a label's text with the shared default font. Nothing is cached, so a change
 * to the text, size or position takes effect at the next call.
 */
#include "engine/ui/widgets/label.hpp"

#include <utility>

#include "engine/render/texture/font.hpp"
#include "platform/utf8.hpp"

namespace engine {

namespace {

Font& fontAt(std::uint32_t size) {
    Font& font = defaultFont();
    // The size stays set on the shared font afterwards, so area and draw each set their own
    // instead of relying on what the last user left.
    font.setSize(static_cast<int>(size));
    return font;
}

}  // namespace

Label::Label(std::string widgetName, std::string labelText, std::uint32_t pixelSize)
    : Widget(std::move(widgetName)), text(std::move(labelText)), fontSize(pixelSize) {}

omath::vec4i Label::area() const {
    const omath::vec2 size = fontAt(fontSize).measure(platform::toCodePoints(text));
    const omath::vec2 origin = absolutePosition();
    return {static_cast<int>(origin.x()), static_cast<int>(origin.y()), static_cast<int>(size.x()),
            static_cast<int>(size.y())};
}

omath::vec4 Label::bounds() const {
    const omath::vec4i box = area();
    // The size grows by two margins to cover both sides: an area of (100, 50, 80, 24) gives (96,
    // 46, 88, 32).
    return {static_cast<float>(box.x()) - margin, static_cast<float>(box.y()) - margin,
            static_cast<float>(box.z()) + 2 * margin, static_cast<float>(box.w()) + 2 * margin};
}

void Label::draw() {
    const omath::vec4 box = bounds();
    Font& font = fontAt(fontSize);
    font.draw(platform::toCodePoints(text), omath::vec2(box.x(), box.y()), omath::vec4(1, 1, 1, 1));
    font.flush();
}

}  // namespace engine
