/*
 * Lays out text and turns glyphs into textured quads for the shared text batch. A walk over the
 * string moves a pen, looks up each glyph and passes it to a callback, which queues quads under
 * the font's texture id; flush hands that id to the batch. Pen positions, advances and line
 * heights are in unscaled font pixels, and scale_ is applied only when a quad or a measurement is
 * produced.
 */
#include "engine/render/texture/font.hpp"

#include <utility>

#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "platform/format.hpp"
#include "platform/utf8.hpp"

namespace engine {

using omath::vec2;
using omath::vec4;

namespace {

constexpr char32_t lineFeed = 10;

// Single precision for the sum, the inset added in double, as the sprite batch does.
float inset(float edge, double by) { return static_cast<float>(static_cast<double>(edge) + by); }

}  // namespace

Font::Font(std::string name, std::span<const std::uint8_t> bytes, int pixelSize, int textureSize)
    : glyphs_(std::move(name), bytes, textureSize) {
    hasVerticalMetrics_ = FT_HAS_VERTICAL(glyphs_.face());
    if (!hasVerticalMetrics_) {
        logger().warning("FontLoader",
                         "[%s] does not have vertical font metrics! Font metrics will be "
                         "estimated, this may be innacurate.",
                         glyphs_.name());
    }
    setSize(pixelSize);
    // Makes FreeType read character codes as Unicode, which is what the char32_t text holds.
    platform::ft().FT_Select_Charmap(glyphs_.face(), FT_ENCODING_UNICODE);
    // A font draws only through the shared batch: none is made before it.
    static_cast<void>(textBatch());
}

Font::~Font() {
    // The batch may be gone before the font, hence the test. Quads are filed under the texture id,
    // and OpenGL may give that id to another texture once this one is deleted.
    if (hasTextBatch()) textBatch().discard(texture().id());
}

void Font::setSize(int pixelSize) {
    if (pixelSize == glyphs_.size()) return;
    glyphs_.setPixelSize(pixelSize);
    // Read after setPixelSize, because the face's metrics belong to its current size. FreeType
    // gives the height in 1/64 pixel, so 1216 >> 6 is 19 pixels.
    metrics_ =
        vec2(static_cast<float>(pixelSize), static_cast<float>(glyphs_.face()->size->metrics.height >> 6));
}

std::size_t Font::pendingQuads() const {
    return hasTextBatch() ? textBatch().pendingQuads(texture().id()) : 0;
}

vec2 Font::advance(char32_t character) {
    // Answered before the lookup, so a line feed does not need a glyph and cannot raise the error
    // below.
    if (character == lineFeed) return vec2(0, 0);
    const Glyph* glyph = glyphs_.find(character);
    if (glyph == nullptr) {
        throw EngineError(platform::format("Could not find glyph for character %s",
                                           platform::toUtf8(std::u32string_view(&character, 1))));
    }
    return glyph->advance * scale_;
}

vec2 Font::measure(std::u32string_view text) {
    // Starts at 1, so empty text measures zero wide and one line high, and a trailing line feed
    // adds a line.
    int lines = 1;
    float lineWidth = 0;
    float width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == lineFeed) {
            ++lines;
            lineWidth = 0;
            continue;
        }
        const Glyph* glyph = glyphs_.find(text, i);
        if (glyph == nullptr) continue;
        lineWidth += glyph->advance.x();
        if (lineWidth > width) width = lineWidth;
    }
    return vec2(width * scale_, metrics_.y() * static_cast<float>(lines) * scale_);
}

// Position is multiplied by scale_ together with the size: with scale 0.5 and no bearing, x 100
// lands at 50. The origin is passed on as given.
void Font::appendQuad(const Glyph& glyph, vec2 position, vec2 origin, float rotation, const vec4& color) {
    const auto ax = static_cast<float>(glyph.area.x());
    const auto ay = static_cast<float>(glyph.area.y());
    const auto aw = static_cast<float>(glyph.area.z());
    const auto ah = static_cast<float>(glyph.area.w());
    // The position is the top-left of the line box; the baseline lies one
    // line height below it.
    const vec4 area((position.x() + glyph.bearing.x()) * scale_,
                    (position.y() - glyph.bearing.y() + metrics_.y()) * scale_, aw * scale_, ah * scale_);
    // Moves each edge a quarter texel inwards, so that filtering reaches less into neighbouring
    // glyphs: a glyph at x 10, 8 wide, samples from 10.25 to 17.75.
    const QuadEdges edges{inset(ax, 0.25), inset(ax + aw, -0.25), inset(ay, 0.25), inset(ay + ah, -0.25)};
    textBatch().add(texture().id(), area, origin, rotation, edges, color);
}

void Font::drawGlyph(char32_t character, vec2 position, vec2 origin, float rotation, const vec4& color) {
    const Glyph* glyph = glyphs_.find(character);
    // A character without a glyph draws nothing here, whereas advance throws for it.
    if (glyph != nullptr) appendQuad(*glyph, position, origin, rotation, color);
}

void Font::appendOutline(const Glyph& glyph, vec2 position, vec2 origin, float rotation, const vec4& color) {
    // Four copies, each one font pixel to the left, right, above or below; the shift is added
    // before scaling, so the outline grows with scale_.
    static constexpr float shifts[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& shift : shifts) {
        appendQuad(glyph, vec2(position.x() + shift[0], position.y() + shift[1]), origin, rotation, color);
    }
}

void Font::drawGlyphOutline(char32_t character, vec2 position, vec2 origin, float rotation,
                            const vec4& color) {
    const Glyph* glyph = glyphs_.find(character);
    if (glyph != nullptr) appendOutline(*glyph, position, origin, rotation, color);
}

template <class DrawAtPen>
void Font::walk(std::u32string_view text, vec2 position, DrawAtPen drawAtPen) {
    vec2 pen = position;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == lineFeed) {
            // Back to the starting x, one line height down: from (10, 20) with a line height of 24
            // the next line starts at (10, 44).
            pen = vec2(position.x(), pen.y() + metrics_.y());
            continue;
        }
        const Glyph* glyph = glyphs_.find(text, i);
        // A missing glyph leaves the pen where it is, just as measure adds no width for it.
        if (glyph == nullptr) continue;
        drawAtPen(*glyph, pen);
        pen = vec2(pen.x() + glyph->advance.x(), pen.y());
    }
}

void Font::draw(std::u32string_view text, vec2 position, const vec4& color, const vec4& /*outlineColor*/) {
    walk(text, position, [&](const Glyph& glyph, vec2 pen) { appendQuad(glyph, pen, vec2(0, 0), 0, color); });
}

void Font::drawWithOutline(std::u32string_view text, vec2 position, const vec4& color,
                           const vec4& outlineColor) {
    walk(text, position, [&](const Glyph& glyph, vec2 pen) {
        // The outline is queued before the fill of the same glyph, so the fill covers it if quads
        // are drawn in the order they were added.
        appendOutline(glyph, pen, vec2(0, 0), 0, outlineColor);
        appendQuad(glyph, pen, vec2(0, 0), 0, color);
    });
}

void Font::flush() { textBatch().flush(texture().id()); }

}  // namespace engine
