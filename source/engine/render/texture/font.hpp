// Text drawing with FreeType. A font's glyphs are rendered once per pixel
// size into its own glyph texture (the glyph cache); its text is laid out
// along a pen and drawn as glyph quads through the text batch that every
// font shares, with the glyph program and a 2D camera. Depends on the glyph
// cache, the text batch and the font registry (which keeps the fonts, the
// FreeType library and the default font); needs the FreeType and OpenGL
// tables loaded and the window's context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/render/texture.hpp"
#include "engine/render/texture/font_registry.hpp"
#include "engine/render/texture/glyph_cache.hpp"
#include "engine/render/texture/text_batch.hpp"
#include "omath/linalg.hpp"

namespace engine {

class Font {
  public:
    static constexpr std::size_t maxQuads = TextBatch::maxQuads;
    static constexpr std::size_t floatsPerVertex = quadFloatsPerVertex;
    static constexpr std::size_t floatsPerQuad = quadFloatsPerQuad;
    static constexpr std::size_t maxFloats = TextBatch::maxFloats;

    // Copies the bytes (FreeType reads them for the face's whole life).
    // Throws "Unknown file format" or "Error N while loading font file",
    // and when the glyph drawing objects do not exist.
    Font(std::string name, std::span<const std::uint8_t> bytes, int pixelSize, int textureSize);
    // Its pending quads go with it: its texture's name may be given again.
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // x = the pixel size, y = the line height in whole pixels.
    omath::vec2 metrics() const { return metrics_; }
    // (0, 0) for a line feed; throws when the glyph cannot be cached.
    omath::vec2 advance(char32_t character);
    // The widest line's advance sum by the line count times the line height.
    omath::vec2 measure(std::u32string_view text);
    // The glyph four times, one pixel left, right, up and down of the position.
    void drawGlyphOutline(char32_t character, omath::vec2 position, omath::vec2 origin, float rotation,
                          const omath::vec4& color);
    // Appends one quad whose line box has its top-left corner at the position,
    // rotated about the origin point of the glyph rectangle.
    void drawGlyph(char32_t character, omath::vec2 position, omath::vec2 origin, float rotation,
                   const omath::vec4& color);
    // Draws the pending quads; text operations never flush by themselves,
    // except when the vertex storage is full.
    void flush();

    bool cacheGlyph(char32_t character) { return glyphs_.cacheGlyph(character); }
    void setSize(int pixelSize);
    // Each glyph's outline in the outline colour, then the glyph itself.
    void drawWithOutline(std::u32string_view text, omath::vec2 position, const omath::vec4& color,
                         const omath::vec4& outlineColor);
    // The outline colour is taken for the callers' symmetry and not drawn.
    void draw(std::u32string_view text, omath::vec2 position, const omath::vec4& color,
              const omath::vec4& outlineColor = omath::vec4(0, 0, 0, 1));

    const std::string& name() const { return glyphs_.name(); }
    int size() const { return glyphs_.size(); }
    float scale() const { return scale_; }
    bool hasVerticalMetrics() const { return hasVerticalMetrics_; }
    const Texture& texture() const { return glyphs_.texture(); }
    const GlyphCache::Glyphs& glyphs() const { return glyphs_.glyphs(); }
    std::size_t pendingQuads() const;

  private:
    void appendQuad(const Glyph& glyph, omath::vec2 position, omath::vec2 origin, float rotation,
                    const omath::vec4& color);
    void appendOutline(const Glyph& glyph, omath::vec2 position, omath::vec2 origin, float rotation,
                       const omath::vec4& color);
    template <class DrawAtPen>
    void walk(std::u32string_view text, omath::vec2 position, DrawAtPen drawAtPen);

    omath::vec2 metrics_{0, 0};
    GlyphCache glyphs_;
    float scale_ = 1.0f;
    bool hasVerticalMetrics_ = false;
};

}  // namespace engine
