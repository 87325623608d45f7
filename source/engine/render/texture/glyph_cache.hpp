// The glyphs of one font face, rendered with FreeType once per pixel size
// into one one-channel glyph texture that never grows: the face (opened
// from a copy of the font bytes), the glyph texture and its TexturePacker,
// and the cache from character and size to the glyph's place and metrics.
// The missing glyphs of a text are rendered first into a staging buffer,
// then packed and uploaded together, a few boxes of the texture at a time.
// Depends on the texture and packer modules and the FreeType and OpenGL
// tables (the font registry's FreeType library, a current context).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/render/texture.hpp"
#include "engine/render/texture/packer.hpp"
#include "omath/linalg.hpp"
#include "platform/freetype.hpp"

namespace engine {

struct FreeTypeFaceDeleter {
    void operator()(FT_Face face) const noexcept;
};
using FreeTypeFace = std::unique_ptr<FT_FaceRec_, FreeTypeFaceDeleter>;

// The glyph cache key: everything that changes a rendered glyph of one face.
struct GlyphIndex {
    char32_t character = 0;
    int size = 0;
    bool operator==(const GlyphIndex&) const = default;
};

struct GlyphIndexHash {
    std::size_t operator()(const GlyphIndex& index) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(index.character) |
                                          static_cast<std::uint64_t>(index.size) << 32);
    }
};

struct Glyph {
    // x, y, width, height of the bitmap in the glyph texture.
    omath::vec4i area;
    // Whole pixels.
    omath::vec2 advance;
    // Bitmap left and bitmap top, in pixels from the pen on the baseline.
    omath::vec2 bearing;
};

class GlyphCache {
  public:
    using Glyphs = std::unordered_map<GlyphIndex, Glyph, GlyphIndexHash>;

    // Copies the bytes (FreeType reads them for the face's whole life) and
    // opens the face; the name is the font's, for the log. Throws "Unknown
    // file format" or "Error N while loading font file".
    GlyphCache(std::string name, std::span<const std::uint8_t> bytes, int textureSize);

    // The size glyphs are rendered and looked up at from now on.
    void setPixelSize(int pixelSize);
    // The glyph at the current size, cached first when missing; null when
    // it cannot be. The glyph of text[at]: a miss caches the glyphs of the
    // rest of the text that are missing along with it.
    const Glyph* find(char32_t character);
    const Glyph* find(std::u32string_view text, std::size_t at);
    bool cacheGlyph(char32_t character);

    FT_Face face() const { return face_.get(); }
    const std::string& name() const { return name_; }
    int size() const { return size_; }
    const Texture& texture() const { return texture_; }
    const Glyphs& glyphs() const { return glyphs_; }

  private:
    // A glyph rendered and waiting, with the others of its text, to be
    // packed and uploaded.
    struct StagedGlyph {
        char32_t character;
        Glyph* glyph;
        int width;
        int rows;
        // False for a glyph larger than the whole texture: never rendered.
        bool rendered;
        std::size_t offset;
    };
    // Part of the glyph texture uploaded in one call: the staged glyphs from
    // `first` to `end` and the texels around them, which were free before
    // these glyphs were packed and so hold zero.
    struct UploadBox {
        omath::vec4i bounds;
        std::int64_t glyphPixels;
        std::size_t first;
        std::size_t end;
    };
    // Rectangles as columns of edges, so that a test against all of them
    // runs without branches.
    struct Edges {
        std::vector<int> left, top, right, bottom;
        void assign(const std::vector<omath::vec4i>& rects);
        void push(const omath::vec4i& rect);
        bool anyContains(const omath::vec4i& rect) const;
        bool anyOverlaps(const omath::vec4i& rect) const;
        template <class Test>
        bool any(const omath::vec4i& rect, Test test) const;
    };

    void cacheRun(std::u32string_view text);
    bool stage(char32_t character);
    static bool rendersInPlace(const FT_GlyphSlotRec& slot);
    FT_Error renderInPlace(FT_GlyphSlotRec& slot);
    bool stageCoverage(const FT_Bitmap& bitmap, char32_t character);
    void stageGreyRows(const FT_Bitmap& grey, int levels);
    void commitStaged();
    void planUploads();
    void upload(const UploadBox& box);

    std::vector<std::uint8_t> data_;
    FreeTypeFace face_;
    TexturePacker packer_;
    Texture texture_;
    std::string name_;
    int size_ = 0;
    Glyphs glyphs_;
    // Glyphs FreeType failed to load, reported once and not tried again.
    std::unordered_set<GlyphIndex, GlyphIndexHash> failedGlyphs_;
    std::vector<StagedGlyph> staged_;
    // The staged glyphs' coverage rows, one after the other.
    std::vector<std::uint8_t> staging_;
    // Where each staged glyph was placed.
    std::vector<omath::vec4i> placed_;
    std::vector<UploadBox> uploads_;
    // The upload boxes but the last.
    Edges earlierUploads_;
    // The packer's free rectangles before the staged glyphs were packed.
    Edges freeBefore_;
    std::vector<std::uint8_t> rowScratch_;
};

}  // namespace engine
