/*
 * Renders characters with FreeType into a single-channel texture per font and draws text as
 * batches of textured quads. A character is looked up by code point and pixel size; on a miss it
 * is rasterised, packed and uploaded, then kept for later calls. Drawing walks the text with a pen
 * and only appends vertices, which reach the screen when the buffer fills up or flush is called.
 * All fonts share one vertex array, camera and shader, so the FreeType library and these drawing
 * objects must be set up before the first font is made. The last functions convert between UTF-8
 * and code points.
 */
#include "engine/render/texture/font.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "platform/format.hpp"

// The bytes of the default font file, linked in by the build (cmake/EmbedFile.cmake).
extern "C" const unsigned char omDefaultFontData[];
extern "C" const std::size_t omDefaultFontData_size;

namespace engine {

using omath::vec2;
using omath::vec4;
using omath::vec4i;

namespace {

constexpr const char* tag = "FontLoader";
// FreeType's code for data in a format that it does not recognise, told apart from other failures
// to give a clearer message.
constexpr FT_Error unknownFileFormat = 2;
constexpr char32_t lineFeed = 10;
// Bytes from one vertex to the next: position (2 floats), texture position (2) and colour (4), in
// the order appendQuad writes them.
constexpr GLsizei vertexStride = static_cast<GLsizei>(Font::floatsPerVertex * sizeof(float));

// What all fonts share for drawing. The uniform location is looked up once, when the shader is
// made, and reused by each flush.
struct GlyphDrawing {
    platform::VertexArray vao;
    Camera2D camera;
    Shader shader;
    GLint vpLocation;
};

// Released from the last member to the first: the fonts draw with the
// drawing objects and hold faces of the library.
struct FontSystem {
    // The maps's nodes below do not move when fonts are added, so the default font can be kept as
    // a plain pointer into it.
    FreeTypeLibrary library;
    std::optional<GlyphDrawing> drawing;
    std::map<std::string, Font, std::less<>> fonts;
    Font* defaultFont = nullptr;
    std::string defaultFontName;
};

// The fonts live until the process ends and are never destroyed: at exit
// the OpenGL context is gone and FreeType may be unloaded before a static
// destructor would run. Everything it holds stays reachable from here.
union KeptToExit {
    FontSystem system;
    KeptToExit() : system() {}
    // A union does not destroy its members by itself, so this empty destructor is what keeps the
    // fonts alive at exit.
    ~KeptToExit() {}
};

FontSystem& fontSystem() {
    static KeptToExit kept;
    return kept.system;
}

GlyphDrawing& glyphDrawing() {
    std::optional<GlyphDrawing>& drawing = fontSystem().drawing;
    if (!drawing) throw EngineError("The glyph drawing objects have not been created");
    return *drawing;
}

// FreeType reads a memory face from the caller's bytes for as long as the face is open, so the
// font keeps its own copy and the caller may drop the original.
std::vector<std::uint8_t> copyAnnounced(const std::string& name,
                                        std::span<const std::uint8_t> bytes) {
    logger().info(tag, "Loading [%s] from memory with size %s", name, bytes.size());
    return {bytes.begin(), bytes.end()};
}

// The vector must outlive the returned face and must not be resized meanwhile. Index 0 picks the
// first face of a file that may hold several.
FreeTypeFace openFace(const std::vector<std::uint8_t>& data) {
    FT_Face face = nullptr;
    const FT_Error error = platform::ft().FT_New_Memory_Face(
        freeTypeLibrary(), data.data(), static_cast<FT_Long>(data.size()), 0, &face);
    if (error == unknownFileFormat) throw EngineError("Unknown file format");
    if (error != 0) throw EngineError(platform::format("Error %s while loading font file", error));
    return FreeTypeFace(face);
}

std::string describeCharacter(char32_t character) {
    // Room for "U+", up to eight hexadecimal digits and the terminating zero. The letter A gives
    // U+0041.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return code;
}

// Single precision for the sum, the inset added in double, as the sprite batch does.
float inset(float edge, double by) { return static_cast<float>(static_cast<double>(edge) + by); }

}  // namespace

void FreeTypeLibraryDeleter::operator()(FT_Library library) const noexcept {
    platform::ft().FT_Done_FreeType(library);
}

void FreeTypeFaceDeleter::operator()(FT_Face face) const noexcept {
    platform::ft().FT_Done_Face(face);
}

// The face is opened on the font's own copy of the bytes, so that copy has to be initialised
// first. The name is logged before it is moved into its member.
Font::Font(std::string name, std::span<const std::uint8_t> bytes, int pixelSize, int textureSize)
    : data_(copyAnnounced(name, bytes)),
      face_(openFace(data_)),
      packer_(omath::vec2i(textureSize, textureSize)),
      texture_(Texture::blank(textureSize, textureSize, 1, 1)),
      name_(std::move(name)) {
    hasVerticalMetrics_ = FT_HAS_VERTICAL(face_.get());
    if (!hasVerticalMetrics_) {
        logger().warning(tag,
                         "[%s] does not have vertical font metrics! Font metrics will be "
                         "estimated, this may be innacurate.",
                         name_);
    }
    // The size must be set before any glyph is loaded, since it decides both the rasterised size
    // and the cache key.
    setSize(pixelSize);
    platform::ft().FT_Select_Charmap(face_.get(), FT_ENCODING_UNICODE);
    texture_.setFiltering(GL_NEAREST);

    const platform::GlApi& gl = platform::gl();
    // Throws if the glyph drawing objects do not exist yet. The buffer gets its full size here,
    // and flush later overwrites only the part in use.
    gl.glBindVertexArray(fontVao());
    vbo_ = platform::BufferObject::generate();
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof vertexData_),
                    vertexData_.data(), GL_DYNAMIC_DRAW);
}

// Glyphs already cached at other sizes stay valid, as the size is part of their key; switching
// back to an earlier size finds them again.
void Font::setSize(int pixelSize) {
    if (pixelSize == size_) return;
    // A height of 0 tells FreeType to use the same value as the width.
    platform::ft().FT_Set_Pixel_Sizes(face_.get(), static_cast<FT_UInt>(pixelSize), 0);
    // FreeType gives the line height in 1/64 pixel, so the shift by 6 yields whole pixels: 960
    // becomes 15.
    metrics_ = vec2(static_cast<float>(pixelSize),
                    static_cast<float>(face_->size->metrics.height >> 6));
    size_ = pixelSize;
}

// The bitmap's rows as the texture takes them: one byte per pixel, no padding.
std::span<const std::uint8_t> Font::coverageRows(const FT_Bitmap& bitmap) {
    const auto width = static_cast<std::size_t>(bitmap.width);
    const auto rows = static_cast<std::size_t>(bitmap.rows);
    // Rows that are already tight and 8-bit are passed on without a copy. The result then points
    // into FreeType's glyph slot, otherwise into the scratch buffer, so it has to be used before
    // the next glyph is loaded or converted.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.pitch == static_cast<int>(width)) {
        return {bitmap.buffer, width * rows};
    }
    rowScratch_.assign(width * rows, 0);
    const auto pitch = static_cast<std::size_t>(std::abs(bitmap.pitch));
    for (std::size_t row = 0; row < rows; ++row) {
        // A negative pitch stores the bottom row first.
        const std::size_t stored = bitmap.pitch < 0 ? rows - 1 - row : row;
        const std::uint8_t* source = bitmap.buffer + stored * pitch;
        std::uint8_t* target = rowScratch_.data() + row * width;
        for (std::size_t x = 0; x < width; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // One bit per pixel, the leftmost in the highest bit: pixel 10 is in byte 1,
                // shifted right by 5. Set bits become full coverage.
                target[x] = (source[x / 8] >> (7 - x % 8) & 1) != 0 ? 255 : 0;
            } else {
                target[x] = source[x];
            }
        }
    }
    return rowScratch_;
}

// Returns false if the glyph could not be loaded. A glyph that loads but finds no room in the
// texture still counts as cached, with an empty area.
bool Font::cacheGlyph(char32_t character) {
    const GlyphIndex key{character, size_};
    // A failure is remembered per character and size, so text drawn every frame neither retries
    // the load nor repeats the log message.
    if (failedGlyphs_.contains(key)) return false;
    const platform::FreeTypeApi& ft = platform::ft();
    // Index 0 means that the font lacks the character. It is loaded like any other, so the font's
    // own missing-glyph shape appears.
    const FT_UInt index = ft.FT_Get_Char_Index(face_.get(), character);
    // A failed load leaves the slot with whatever it held before; caching
    // that would show another glyph under this character.
    const FT_Error error = ft.FT_Load_Glyph(face_.get(), index, FT_LOAD_RENDER);
    if (error != 0) {
        failedGlyphs_.insert(key);
        logger().error(tag, "[%s] cannot load the glyph of %s at size %s (FreeType error %s)",
                       name_, describeCharacter(character), size_, error);
        return false;
    }
    const FT_GlyphSlot slot = face_->glyph;
    if (slot == nullptr) return false;

    const FT_Bitmap& bitmap = slot->bitmap;
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    const vec4i area = packer_.pack(omath::vec2i(width, rows));
    // A space has no pixels but does have an advance, so it skips the upload and is still stored.
    if (width > 0 && rows > 0) {
        if (area.z() == 0) {
            // The packer's miss is (0, 0, 0, 0); writing there would cover the
            // glyph at the texture's corner. The glyph keeps that empty area
            // and its advance, so text still lines up and it shows nothing.
            logger().error(tag,
                           "The glyph texture of [%s] (%s x %s) is full: %s at size %s is not "
                           "drawn",
                           name_, texture_.width(), texture_.height(),
                           describeCharacter(character), size_);
        } else {
            texture_.setDataRegion(coverageRows(bitmap), area.x(), area.y(), width, rows);
        }
    }
    // Advances come in 1/64 pixel and are cut to whole pixels, 415 becoming 6. The bearings are
    // already in pixels: from the pen to the bitmap's left edge, and from the baseline up to its
    // top edge.
    glyphs_[key] = Glyph{area,
                         vec2(static_cast<float>(slot->advance.x >> 6),
                              static_cast<float>(slot->advance.y >> 6)),
                         vec2(static_cast<float>(slot->bitmap_left),
                              static_cast<float>(slot->bitmap_top))};
    return true;
}

// The usual way to a glyph for measuring and drawing. Null means that it cannot be loaded at the
// current size, which most callers treat as a character to skip.
const Glyph* Font::findOrCache(char32_t character) {
    auto found = glyphs_.find(GlyphIndex{character, size_});
    if (found != glyphs_.end()) return &found->second;
    if (!cacheGlyph(character)) return nullptr;
    found = glyphs_.find(GlyphIndex{character, size_});
    return found == glyphs_.end() ? nullptr : &found->second;
}

// Unlike measure and the drawing methods, this throws for a glyph that cannot be loaded. A line
// feed moves the pen by nothing here.
vec2 Font::advance(char32_t character) {
    if (character == lineFeed) return vec2(0, 0);
    const Glyph* glyph = findOrCache(character);
    if (glyph == nullptr) {
        throw EngineError(platform::format("Could not find glyph for character %s",
                                           toUtf8(std::u32string_view(&character, 1))));
    }
    return glyph->advance * scale_;
}

// The width of the widest line and the height of all lines, scaled. With advances of 6, 7 and 5, a
// line height of 15 and a scale of 1, "ab", a line feed and "c" measure 13 × 30. Empty text still
// has the height of one line.
vec2 Font::measure(std::u32string_view text) {
    int lines = 1;
    float lineWidth = 0;
    float width = 0;
    for (const char32_t character : text) {
        if (character == lineFeed) {
            ++lines;
            lineWidth = 0;
            continue;
        }
        const Glyph* glyph = findOrCache(character);
        if (glyph == nullptr) continue;
        lineWidth += glyph->advance.x();
        if (lineWidth > width) width = lineWidth;
    }
    return vec2(width * scale_, metrics_.y() * static_cast<float>(lines) * scale_);
}

void Font::appendQuad(const Glyph& glyph, vec2 position, vec2 origin, float rotation,
                      const vec4& color) {
    // The test for equality works only while maxFloats is a multiple of floatsPerQuad, because the
    // count grows by whole quads.
    if (floatCount_ == maxFloats) flush();

    const auto ax = static_cast<float>(glyph.area.x());
    const auto ay = static_cast<float>(glyph.area.y());
    const auto aw = static_cast<float>(glyph.area.z());
    const auto ah = static_cast<float>(glyph.area.w());
    // The position is the top-left of the line box; the baseline lies one
    // line height below it.
    const float qx = (position.x() + glyph.bearing.x()) * scale_;
    const float qy = (position.y() - glyph.bearing.y() + metrics_.y()) * scale_;
    const float width = aw * scale_;
    const float height = ah * scale_;
    // Text is drawn unrotated; cos 0 and sin 0 are exactly 1 and 0.
    const auto angle = static_cast<double>(rotation);
    const float c = rotation == 0 ? 1.0f : static_cast<float>(std::cos(angle));
    const float s = rotation == 0 ? 0.0f : static_cast<float>(std::sin(angle));

    // The edges move a quarter texel inward, keeping samples off the neighbouring glyph: an area
    // from 10 to 16 is read from 10.25 to 15.75. The values stay in texels and are not divided by
    // the texture's size.
    const float left = inset(ax, 0.25);
    const float right = inset(ax + aw, -0.25);
    const float top = inset(ay, 0.25);
    const float bottom = inset(ay + ah, -0.25);

    struct Corner {
        float x, y, u, v;
    };
    // Two triangles that share the diagonal from bottom left to top right. Corner y grows
    // downwards, so 1 goes with the bottom edge of the area.
    const Corner corners[6] = {{0, 1, left, bottom}, {1, 0, right, top}, {0, 0, left, top},
                               {0, 1, left, bottom}, {1, 1, right, bottom}, {1, 0, right, top}};
    float* out = vertexData_.data() + floatCount_;
    for (const Corner& corner : corners) {
        // T(q) × Rz(rotation) × T(-origin) × S(width, height) applied to the corner.
        const float x = corner.x * width - origin.x();
        const float y = corner.y * height - origin.y();
        *out++ = qx + c * x - s * y;
        *out++ = qy + s * x + c * y;
        *out++ = corner.u;
        *out++ = corner.v;
        *out++ = color.x();
        *out++ = color.y();
        *out++ = color.z();
        *out++ = color.w();
    }
    floatCount_ += floatsPerQuad;
    triangleCount_ += 2;
}

// Only appends to the batch; nothing is visible until flush. A glyph that cannot be loaded is
// skipped.
void Font::drawGlyph(char32_t character, vec2 position, vec2 origin, float rotation,
                     const vec4& color) {
    const Glyph* glyph = findOrCache(character);
    if (glyph != nullptr) appendQuad(*glyph, position, origin, rotation, color);
}

// Draws the glyph four times, one unit to the left, right, up and down. The shift is added before
// scaling, so at a scale of 2 the outline is two units wide.
void Font::appendOutline(const Glyph& glyph, vec2 position, vec2 origin, float rotation,
                         const vec4& color) {
    static constexpr float shifts[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& shift : shifts) {
        appendQuad(glyph, vec2(position.x() + shift[0], position.y() + shift[1]), origin, rotation,
                   color);
    }
}

void Font::drawGlyphOutline(char32_t character, vec2 position, vec2 origin, float rotation,
                            const vec4& color) {
    const Glyph* glyph = findOrCache(character);
    if (glyph != nullptr) appendOutline(*glyph, position, origin, rotation, color);
}

// Calls drawAtPen for each glyph that can be loaded, with the pen at the top left of its line box.
// A line feed returns the pen to the starting x and moves it down by one line height. The pen is
// unscaled, since appendQuad applies the scale; scaling here too would spread the text twice.
template <class DrawAtPen>
void Font::walk(std::u32string_view text, vec2 position, DrawAtPen drawAtPen) {
    vec2 pen = position;
    for (const char32_t character : text) {
        if (character == lineFeed) {
            pen = vec2(position.x(), pen.y() + metrics_.y());
            continue;
        }
        const Glyph* glyph = findOrCache(character);
        if (glyph == nullptr) continue;
        drawAtPen(*glyph, pen);
        pen = vec2(pen.x() + glyph->advance.x(), pen.y());
    }
}

void Font::draw(std::u32string_view text, vec2 position, const vec4& color,
                const vec4& /*outlineColor*/) {
    walk(text, position,
         [&](const Glyph& glyph, vec2 pen) { appendQuad(glyph, pen, vec2(0, 0), 0, color); });
}

void Font::drawWithOutline(std::u32string_view text, vec2 position, const vec4& color,
                           const vec4& outlineColor) {
    walk(text, position, [&](const Glyph& glyph, vec2 pen) {
        // The outline goes in before the fill of the same glyph, because later quads cover earlier
        // ones.
        appendOutline(glyph, pen, vec2(0, 0), 0, outlineColor);
        appendQuad(glyph, pen, vec2(0, 0), 0, color);
    });
}

// Draws the pending quads and empties the batch. It must be called after the last text of a pass,
// and before changing the camera, scale-independent state or shader that the pending quads should
// be drawn with.
void Font::flush() {
    const platform::GlApi& gl = platform::gl();
    GlyphDrawing& drawing = glyphDrawing();
    // Glyph quads overlap within a batch and are layered by their order, so the depth test must
    // not reject any of them.
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEnable(GL_BLEND);
    // The source colour is added unmultiplied, which fits a shader output whose colour already
    // includes its alpha.
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    gl.glBindVertexArray(drawing.vao.name());
    // Each font has its own vertex buffer but the vertex array is shared, so the attribute
    // pointers below are set again on each flush; they refer to the buffer bound at that moment.
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(floatCount_ * sizeof(float)),
                       vertexData_.data());

    texture_.bind(0);
    drawing.shader.use();
    drawing.shader.setUniform(drawing.vpLocation, drawing.camera.matrix());

    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    gl.glEnableVertexAttribArray(2);
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, vertexStride, nullptr);
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, vertexStride,
                             reinterpret_cast<const void*>(2 * sizeof(float)));
    gl.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, vertexStride,
                             reinterpret_cast<const void*>(4 * sizeof(float)));
    gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangleCount_ * 3));
    gl.glDisableVertexAttribArray(0);
    gl.glDisableVertexAttribArray(1);
    gl.glDisableVertexAttribArray(2);

    floatCount_ = 0;
    triangleCount_ = 0;
    // Leaves blending off and the depth test on whatever they were before, so callers that need
    // another state have to set it afterwards.
    gl.glDisable(GL_BLEND);
    gl.glEnable(GL_DEPTH_TEST);
}

void setFreeTypeLibrary(FreeTypeLibrary library) { fontSystem().library = std::move(library); }

FT_Library freeTypeLibrary() {
    FT_Library library = fontSystem().library.get();
    if (library == nullptr) throw EngineError("FreeType has not been initialised");
    return library;
}

// Needs a current OpenGL context and has to run before the first font is constructed. Calling it
// again replaces the objects and starts with a new camera.
void createGlyphDrawingObjects() {
    platform::VertexArray vao = platform::VertexArray::generate();
    Shader shader(spriteVertexSource, glyphFragmentSource);
    const GLint vpLocation = shader.getUniformLocation("vp");
    fontSystem().drawing.emplace(
        GlyphDrawing{std::move(vao), Camera2D{}, std::move(shader), vpLocation});
}

GLuint fontVao() { return glyphDrawing().vao.name(); }

Camera2D& fontCamera() { return glyphDrawing().camera; }

const Shader& fontShader() { return glyphDrawing().shader; }

GLint fontVpLocation() { return glyphDrawing().vpLocation; }

// A key that is already present returns its existing font and ignores the other arguments,
// including the sizes. A new font is built in place inside the map.
Font& addFont(const std::string& key, std::string name, std::span<const std::uint8_t> bytes,
              int pixelSize, int textureSize) {
    auto& fonts = fontSystem().fonts;
    if (auto found = fonts.find(key); found != fonts.end()) return found->second;
    return fonts.try_emplace(key, std::move(name), bytes, pixelSize, textureSize).first->second;
}

Font* findFont(std::string_view key) {
    auto& fonts = fontSystem().fonts;
    const auto found = fonts.find(key);
    return found == fonts.end() ? nullptr : &found->second;
}

void createDefaultFont() {
    static constexpr const char* key = "Murecho";
    // Does nothing new if the key is already taken, in which case that font becomes the default.
    addFont(key, "Murecho Medium", embeddedFontData(), 10, 4096);
    if (Font* font = findFont(key)) {
        fontSystem().defaultFont = font;
        fontSystem().defaultFontName = key;
    }
}

bool hasDefaultFont() { return fontSystem().defaultFont != nullptr; }

Font& defaultFont() {
    Font* font = fontSystem().defaultFont;
    if (font == nullptr) throw EngineError("There is no default font");
    return *font;
}

const std::string& defaultFontName() { return fontSystem().defaultFontName; }

std::span<const std::uint8_t> embeddedFontData() {
    return {omDefaultFontData, omDefaultFontData_size};
}

// The default pointer goes first because it points into the map. Fonts are destroyed before the
// library that their faces belong to, and the OpenGL context must still be current for their
// textures and buffers.
void releaseFonts() {
    FontSystem& system = fontSystem();
    system.defaultFont = nullptr;
    system.defaultFontName.clear();
    system.fonts.clear();
    system.drawing.reset();
    system.library.reset();
}

// Decodes UTF-8 and never fails: each malformed sequence becomes one U+FFFD. The bytes E2 82 AC
// give 2, then 0x82, then 0x20AC as six bits are added at a time.
std::u32string toCodePoints(std::string_view utf8) {
    static constexpr char32_t replacement = 0xFFFD;
    std::u32string text;
    // A code point takes at least one byte, so this is enough for any input.
    text.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t code = 0;
        // The least value that needs this many bytes. A smaller result is an overlong form and is
        // rejected: E0 80 80 decodes to 0, below 0x800.
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            code = lead & 0x1Fu;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            code = lead & 0x0Fu;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            code = lead & 0x07u;
            smallest = 0x10000;
        }
        // Lead bytes that fit no case, such as a stray continuation byte, keep a length of 0 and
        // are consumed alone, so the loop always advances.
        std::size_t taken = 1;
        while (length > 1 && taken < length && i + taken < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + taken]);
            if ((next & 0xC0u) != 0x80u) break;
            code = code << 6 | (next & 0x3Fu);
            ++taken;
        }
        // Besides incomplete and overlong sequences, this refuses surrogates and values above the
        // Unicode range.
        const bool valid = length != 0 && taken == length && code >= smallest && code <= 0x10FFFF &&
                           (code < 0xD800 || code > 0xDFFF);
        text.push_back(valid ? code : replacement);
        // After an error only the bytes taken so far are skipped, so the byte that broke the
        // sequence is read again: E2 82 41 gives U+FFFD and then the letter A.
        i += valid ? length : taken;
    }
    return text;
}

// The reverse of toCodePoints. The lead byte carries the top bits and each following byte six
// more: 0x20AC becomes E2 82 AC.
std::string toUtf8(std::u32string_view text) {
    std::string utf8;
    for (const char32_t code : text) {
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | code >> 6);
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | code >> 12);
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | code >> 18);
            utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

}  // namespace engine
