// Text drawing with FreeType. A font opens a face from bytes in memory,
// renders each glyph once per pixel size into one shared one-channel glyph
// texture (placed by a TexturePacker) and batches glyph quads in a vertex
// buffer of its own, drawn with the glyph program and a 2D camera.
// The module keeps what every font shares: the FreeType library, the glyph
// program, camera and vertex array, the table of fonts and the default font
// built from the font file embedded in the program. Needs the FreeType and
// OpenGL tables loaded and the window's context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/math/camera.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/texture/packer.hpp"
#include "omath/linalg.hpp"
#include "platform/freetype.hpp"
#include "platform/gl.hpp"
#include "platform/gl_object.hpp"

namespace engine {

struct FreeTypeLibraryDeleter {
    void operator()(FT_Library library) const noexcept;
};
using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, FreeTypeLibraryDeleter>;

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

class Font {
public:
    static constexpr std::size_t maxQuads = 10000;
    static constexpr std::size_t floatsPerVertex = 8;
    static constexpr std::size_t floatsPerQuad = 6 * floatsPerVertex;
    static constexpr std::size_t maxFloats = maxQuads * floatsPerQuad;

    // Copies the bytes (FreeType reads them for the face's whole life).
    // Throws "Unknown file format" or "Error N while loading font file".
    Font(std::string name, std::span<const std::uint8_t> bytes, int pixelSize, int textureSize);

    // x = the pixel size, y = the line height in whole pixels.
    omath::vec2 metrics() const { return metrics_; }
    // (0, 0) for a line feed; throws when the glyph cannot be cached.
    omath::vec2 advance(char32_t character);
    // The widest line's advance sum by the line count times the line height.
    omath::vec2 measure(std::u32string_view text);
    // The glyph four times, one pixel left, right, up and down of the position.
    void drawGlyphOutline(char32_t character, omath::vec2 position, omath::vec2 origin,
                          float rotation, const omath::vec4& color);
    // Appends one quad whose line box has its top-left corner at the position,
    // rotated about the origin point of the glyph rectangle.
    void drawGlyph(char32_t character, omath::vec2 position, omath::vec2 origin, float rotation,
                   const omath::vec4& color);
    // Draws the pending quads; text operations never flush by themselves,
    // except when the vertex storage is full.
    void flush();

    bool cacheGlyph(char32_t character);
    void setSize(int pixelSize);
    // Each glyph's outline in the outline colour, then the glyph itself.
    void drawWithOutline(std::u32string_view text, omath::vec2 position, const omath::vec4& color,
                         const omath::vec4& outlineColor);
    // The outline colour is taken for the callers' symmetry and not drawn.
    void draw(std::u32string_view text, omath::vec2 position, const omath::vec4& color,
              const omath::vec4& outlineColor = omath::vec4(0, 0, 0, 1));

    const std::string& name() const { return name_; }
    int size() const { return size_; }
    float scale() const { return scale_; }
    bool hasVerticalMetrics() const { return hasVerticalMetrics_; }
    const Texture& texture() const { return texture_; }
    const std::unordered_map<GlyphIndex, Glyph, GlyphIndexHash>& glyphs() const {
        return glyphs_;
    }
    std::size_t pendingQuads() const { return triangleCount_ / 2; }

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

    const Glyph* findOrCache(char32_t character);
    // The glyph of text[at]; a miss caches the glyphs of the rest of the
    // text that are missing along with it.
    const Glyph* findOrCache(std::u32string_view text, std::size_t at);
    void cacheRun(std::u32string_view text);
    bool stage(char32_t character);
    static bool rendersInPlace(const FT_GlyphSlotRec& slot);
    FT_Error renderInPlace(FT_GlyphSlotRec& slot);
    bool stageCoverage(const FT_Bitmap& bitmap, char32_t character);
    void stageGreyRows(const FT_Bitmap& grey, int levels);
    void commitStaged();
    void planUploads();
    void upload(const UploadBox& box);
    void appendQuad(const Glyph& glyph, omath::vec2 position, omath::vec2 origin, float rotation,
                    const omath::vec4& color);
    void appendOutline(const Glyph& glyph, omath::vec2 position, omath::vec2 origin,
                       float rotation, const omath::vec4& color);
    template <class DrawAtPen>
    void walk(std::u32string_view text, omath::vec2 position, DrawAtPen drawAtPen);

    omath::vec2 metrics_{0, 0};
    std::vector<std::uint8_t> data_;
    platform::BufferObject vbo_;
    FreeTypeFace face_;
    TexturePacker packer_;
    Texture texture_;
    std::unordered_map<GlyphIndex, Glyph, GlyphIndexHash> glyphs_;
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
    int size_ = 0;
    float scale_ = 1.0f;
    bool hasVerticalMetrics_ = false;
    std::string name_;
    std::size_t floatCount_ = 0;
    std::size_t triangleCount_ = 0;
    // On the heap: the batch is about 2 MB, as large as a Windows thread's
    // whole stack, and a font may live on one.
    std::vector<float> vertexData_ = std::vector<float>(maxFloats);
};

// The FreeType library every font opens its face with; start-up hands it over.
void setFreeTypeLibrary(FreeTypeLibrary library);
// Throws when none was handed over.
FT_Library freeTypeLibrary();

// The glyph program (sprite vertex and glyph fragment sources), the camera
// at (0, 0) and the vertex array shared by every font; made again when called again.
void createGlyphDrawingObjects();
// Each throws when the glyph drawing objects do not exist.
GLuint fontVao();
Camera2D& fontCamera();
const Shader& fontShader();
GLint fontVpLocation();

// The table of fonts by key. A key already present keeps its font.
Font& addFont(const std::string& key, std::string name, std::span<const std::uint8_t> bytes,
              int pixelSize, int textureSize);
Font* findFont(std::string_view key);

// "Murecho Medium" from the embedded font file at size 10 with a 4096 × 4096
// glyph texture, under the key "Murecho", which becomes the default font.
void createDefaultFont();
bool hasDefaultFont();
// Throws when there is no default font.
Font& defaultFont();
const std::string& defaultFontName();
std::span<const std::uint8_t> embeddedFontData();

// The whole run keeps the fonts, the glyph drawing objects and the library;
// this destroys them in that order, for callers that must close the OpenGL
// context or unload FreeType first (tests).
void releaseFonts();

// UTF-8 to code points; a malformed sequence becomes U+FFFD.
std::u32string toCodePoints(std::string_view utf8);
std::string toUtf8(std::u32string_view text);

}  // namespace engine
