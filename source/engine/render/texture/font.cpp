#include "engine/render/texture/font.hpp"

#include <algorithm>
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
constexpr FT_Error unknownFileFormat = 2;
constexpr char32_t lineFeed = 10;
constexpr GLsizei vertexStride = static_cast<GLsizei>(Font::floatsPerVertex * sizeof(float));

struct GlyphDrawing {
    platform::VertexArray vao;
    Camera2D camera;
    Shader shader;
    GLint vpLocation;
};

// Released from the last member to the first: the fonts draw with the
// drawing objects and hold faces of the library.
struct FontSystem {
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

std::vector<std::uint8_t> copyAnnounced(const std::string& name,
                                        std::span<const std::uint8_t> bytes) {
    logger().info(tag, "Loading [%s] from memory with size %s", name, bytes.size());
    return {bytes.begin(), bytes.end()};
}

FreeTypeFace openFace(const std::vector<std::uint8_t>& data) {
    FT_Face face = nullptr;
    const FT_Error error = platform::ft().FT_New_Memory_Face(
        freeTypeLibrary(), data.data(), static_cast<FT_Long>(data.size()), 0, &face);
    if (error == unknownFileFormat) throw EngineError("Unknown file format");
    if (error != 0) throw EngineError(platform::format("Error %s while loading font file", error));
    return FreeTypeFace(face);
}

std::string describeCharacter(char32_t character) {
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
    setSize(pixelSize);
    platform::ft().FT_Select_Charmap(face_.get(), FT_ENCODING_UNICODE);
    texture_.setFiltering(GL_NEAREST);
    // Room for the glyphs of a few screens of text before anything grows.
    glyphs_.reserve(512);
    staging_.reserve(std::size_t{64} << 10);

    const platform::GlApi& gl = platform::gl();
    gl.glBindVertexArray(fontVao());
    vbo_ = platform::BufferObject::generate();
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexData_.size() * sizeof(float)),
                    vertexData_.data(), GL_DYNAMIC_DRAW);
}

void Font::setSize(int pixelSize) {
    if (pixelSize == size_) return;
    platform::ft().FT_Set_Pixel_Sizes(face_.get(), static_cast<FT_UInt>(pixelSize), 0);
    metrics_ = vec2(static_cast<float>(pixelSize),
                    static_cast<float>(face_->size->metrics.height >> 6));
    size_ = pixelSize;
}

namespace {

// Staged coverage past this is packed and uploaded before more is rendered.
constexpr std::size_t stagingBytes = std::size_t{1} << 20;

// A pixel copied costs far less than an upload call: one box is uploaded
// around all the new glyphs when it takes at most this many times their
// pixels, and around a glyph and the ones before it at most twice, each
// with this many pixels more.
constexpr std::int64_t oneBoxWaste = 4;
constexpr std::int64_t boxWaste = 2;
constexpr std::int64_t uploadSlack = 16384;
// Past this many boxes every further glyph is a box of its own: the test
// against the earlier boxes would cost more than it saves.
constexpr std::size_t mostJoinedBoxes = 256;

vec4i joined(const vec4i& a, const vec4i& b) {
    const int left = std::min(a.x(), b.x());
    const int top = std::min(a.y(), b.y());
    return vec4i(left, top, std::max(a.x() + a.z(), b.x() + b.z()) - left,
                 std::max(a.y() + a.w(), b.y() + b.w()) - top);
}

std::int64_t pixels(const vec4i& rect) { return static_cast<std::int64_t>(rect.z()) * rect.w(); }

const char* pixelModeName(unsigned char mode) {
    switch (mode) {
        case FT_PIXEL_MODE_NONE: return "none";
        case FT_PIXEL_MODE_MONO: return "1-bit";
        case FT_PIXEL_MODE_GRAY: return "8-bit grey";
        case FT_PIXEL_MODE_GRAY2: return "2-bit grey";
        case FT_PIXEL_MODE_GRAY4: return "4-bit grey";
        case FT_PIXEL_MODE_LCD: return "LCD";
        case FT_PIXEL_MODE_LCD_V: return "vertical LCD";
        case FT_PIXEL_MODE_BGRA: return "BGRA";
        default: return "unknown";
    }
}

// Bytes one row of the bitmap's pixels takes, by its pixel mode; 0 for a
// mode the glyph texture cannot take.
std::size_t packedRowBytes(const FT_Bitmap& bitmap) {
    const std::size_t width = bitmap.width;
    switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_MONO: return (width + 7) / 8;
        case FT_PIXEL_MODE_GRAY2: return (width + 3) / 4;
        case FT_PIXEL_MODE_GRAY4: return (width + 1) / 2;
        case FT_PIXEL_MODE_GRAY: return width;
        default: return 0;
    }
}

// An 8-bit bitmap converted from a bitmap of fewer bits per pixel.
class ConvertedBitmap {
public:
    ConvertedBitmap() { platform::ft().FT_Bitmap_Init(&bitmap); }
    ~ConvertedBitmap() { platform::ft().FT_Bitmap_Done(freeTypeLibrary(), &bitmap); }
    ConvertedBitmap(const ConvertedBitmap&) = delete;
    ConvertedBitmap& operator=(const ConvertedBitmap&) = delete;
    FT_Bitmap bitmap;
};

}  // namespace

// Appends the rows of an 8-bit bitmap whose values count from 0 to
// levels - 1 to the staging buffer as the texture takes them: one byte of
// coverage per pixel, 0 to 255, top row first, no padding.
void Font::stageGreyRows(const FT_Bitmap& grey, int levels) {
    const std::size_t width = grey.width;
    const std::size_t rows = grey.rows;
    const auto pitch = static_cast<std::size_t>(std::abs(grey.pitch));
    const std::size_t first = staging_.size();
    staging_.resize(first + width * rows);
    for (std::size_t row = 0; row < rows; ++row) {
        // A negative pitch stores the bottom row first.
        const std::size_t stored = grey.pitch < 0 ? rows - 1 - row : row;
        const std::uint8_t* source = grey.buffer + stored * pitch;
        std::uint8_t* target = staging_.data() + first + row * width;
        if (levels == 256) {
            std::copy(source, source + width, target);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            target[x] = static_cast<std::uint8_t>(std::min(source[x] * 255 / (levels - 1), 255));
        }
    }
}

// The bitmap's coverage into the staging buffer; false, logged, for one the
// texture cannot take.
bool Font::stageCoverage(const FT_Bitmap& bitmap, char32_t character) {
    const auto refuse = [&](const char* reason) {
        logger().error(tag, "[%s] cannot use the glyph of %s at size %s: its %s bitmap %s", name_,
                       describeCharacter(character), size_, pixelModeName(bitmap.pixel_mode),
                       reason);
        return false;
    };
    if (bitmap.width == 0 || bitmap.rows == 0) return true;
    const std::size_t rowBytes = packedRowBytes(bitmap);
    if (rowBytes == 0) return refuse("cannot be shown");
    if (bitmap.buffer == nullptr || static_cast<std::size_t>(std::abs(bitmap.pitch)) < rowBytes) {
        return refuse("has rows shorter than its width");
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        stageGreyRows(bitmap, 256);
        return true;
    }
    // Embedded bitmaps of 1, 2 or 4 bits per pixel: one byte each, counting
    // from 0 to their number of grey levels less one.
    ConvertedBitmap converted;
    const FT_Bitmap& grey = converted.bitmap;
    if (platform::ft().FT_Bitmap_Convert(freeTypeLibrary(), &bitmap, &converted.bitmap, 1) != 0 ||
        grey.width != bitmap.width || grey.rows != bitmap.rows ||
        static_cast<std::size_t>(std::abs(grey.pitch)) < grey.width || grey.num_grays < 2) {
        return refuse("cannot be converted");
    }
    stageGreyRows(grey, grey.num_grays);
    return true;
}

// An outline glyph whose preset bitmap is 8-bit grey, top row first, can be
// rasterised straight into the staging buffer: the smooth renderer would
// draw the same coverage into a bitmap of its own, allocated per glyph, that
// would then be copied. Outlines with overlapping contours are left to it
// (it oversamples them).
bool Font::rendersInPlace(const FT_GlyphSlotRec& slot) {
    const FT_Bitmap& bitmap = slot.bitmap;
    return slot.format == FT_GLYPH_FORMAT_OUTLINE && (slot.outline.flags & FT_OUTLINE_OVERLAP) == 0 &&
           bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.width > 0 && bitmap.rows > 0 &&
           bitmap.pitch == static_cast<int>(bitmap.width);
}

// The outline moved so that the bitmap's bottom-left corner is the origin,
// as the smooth renderer moves it, and rasterised onto zeroed staging rows.
FT_Error Font::renderInPlace(FT_GlyphSlotRec& slot) {
    const platform::FreeTypeApi& ft = platform::ft();
    const std::size_t first = staging_.size();
    staging_.resize(first + std::size_t{slot.bitmap.width} * slot.bitmap.rows);
    FT_Bitmap target = slot.bitmap;
    target.buffer = staging_.data() + first;
    target.num_grays = 256;
    const FT_Pos shiftX = -64 * static_cast<FT_Pos>(slot.bitmap_left);
    const FT_Pos shiftY = 64 * (static_cast<FT_Pos>(slot.bitmap.rows) - slot.bitmap_top);
    ft.FT_Outline_Translate(&slot.outline, shiftX, shiftY);
    FT_Raster_Params params{};
    params.target = &target;
    params.flags = FT_RASTER_FLAG_AA;
    const FT_Error error = ft.FT_Outline_Render(freeTypeLibrary(), &slot.outline, &params);
    ft.FT_Outline_Translate(&slot.outline, -shiftX, -shiftY);
    return error;
}

// Renders the glyph into the staging buffer and enters it in the cache with
// no place yet. False when FreeType cannot load or render it (logged).
bool Font::stage(char32_t character) {
    const GlyphIndex key{character, size_};
    if (failedGlyphs_.contains(key)) return false;
    const platform::FreeTypeApi& ft = platform::ft();
    const FT_UInt index = ft.FT_Get_Char_Index(face_.get(), character);
    // Loading without rendering gives the bitmap's size first, so a glyph
    // larger than the whole texture (a font can ask for hundreds of
    // megabytes) is never rendered.
    FT_Error error = ft.FT_Load_Glyph(face_.get(), index, FT_LOAD_DEFAULT);
    const FT_GlyphSlot slot = face_->glyph;
    if (error == 0 && slot == nullptr) return false;
    const bool fits = error == 0 &&
                      slot->bitmap.width <= static_cast<unsigned>(texture_.width()) &&
                      slot->bitmap.rows <= static_cast<unsigned>(texture_.height());
    const std::size_t offset = staging_.size();
    const bool inPlace = fits && rendersInPlace(*slot);
    if (inPlace) {
        error = renderInPlace(*slot);
    } else if (fits && slot->format != FT_GLYPH_FORMAT_BITMAP) {
        error = ft.FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
    }
    // A failed load leaves the slot with whatever it held before; caching
    // that would show another glyph under this character.
    if (error != 0) {
        staging_.resize(offset);
        failedGlyphs_.insert(key);
        logger().error(tag, "[%s] cannot load the glyph of %s at size %s (FreeType error %s)",
                       name_, describeCharacter(character), size_, error);
        return false;
    }
    if (fits && !inPlace && !stageCoverage(slot->bitmap, character)) {
        failedGlyphs_.insert(key);
        return false;
    }
    const auto clamped = [](unsigned size) { return static_cast<int>(std::min(size, 1u << 30)); };
    Glyph& glyph = glyphs_[key];
    glyph = Glyph{vec4i(0, 0, 0, 0),
                  vec2(static_cast<float>(slot->advance.x >> 6),
                       static_cast<float>(slot->advance.y >> 6)),
                  vec2(static_cast<float>(slot->bitmap_left), static_cast<float>(slot->bitmap_top))};
    staged_.push_back(StagedGlyph{character, &glyph, clamped(slot->bitmap.width),
                                  clamped(slot->bitmap.rows), fits, offset});
    return true;
}

void Font::Edges::assign(const std::vector<vec4i>& rects) {
    left.clear();
    top.clear();
    right.clear();
    bottom.clear();
    for (const vec4i& rect : rects) push(rect);
}

void Font::Edges::push(const vec4i& rect) {
    left.push_back(rect.x());
    top.push_back(rect.y());
    right.push_back(rect.x() + rect.z());
    bottom.push_back(rect.y() + rect.w());
}

// Whether test(edges of one of the rectangles, edges of `rect`) holds for any.
template <class Test>
bool Font::Edges::any(const vec4i& rect, Test test) const {
    const int l = rect.x();
    const int t = rect.y();
    const int r = l + rect.z();
    const int b = t + rect.w();
    bool found = false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        found |= test(left[i], top[i], right[i], bottom[i], l, t, r, b);
    }
    return found;
}

bool Font::Edges::anyContains(const vec4i& rect) const {
    return any(rect, [](int x0, int y0, int x1, int y1, int l, int t, int r, int b) {
        return (x0 <= l) & (y0 <= t) & (x1 >= r) & (y1 >= b);
    });
}

bool Font::Edges::anyOverlaps(const vec4i& rect) const {
    return any(rect, [](int x0, int y0, int x1, int y1, int l, int t, int r, int b) {
        return (x0 < r) & (l < x1) & (y0 < b) & (t < y1);
    });
}

// Groups the placed glyphs into upload boxes. A box may take in texels
// around its glyphs only where the texture was free before this packing
// (they hold zero) and no earlier box lies; boxes are uploaded in order, so
// a later box may lie in the free texels of an earlier one, never the other
// way round. One box around them all where that copies few pixels more
// than it saves in calls; else each glyph widens the last box on the same
// terms or starts one of its own.
void Font::planUploads() {
    const auto uploaded = [&](std::size_t i) {
        return staged_[i].rendered && placed_[i].z() > 0 && placed_[i].w() > 0;
    };
    uploads_.clear();
    UploadBox all{vec4i(0, 0, 0, 0), 0, 0, staged_.size()};
    std::size_t count = 0;
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        if (!uploaded(i)) continue;
        all.bounds = count++ == 0 ? placed_[i] : joined(all.bounds, placed_[i]);
        all.glyphPixels += pixels(placed_[i]);
    }
    if (count == 0) return;
    if (count == 1 || (pixels(all.bounds) <= oneBoxWaste * all.glyphPixels + uploadSlack &&
                       freeBefore_.anyContains(all.bounds))) {
        uploads_.push_back(all);
        return;
    }
    earlierUploads_.assign({});
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        if (!uploaded(i)) continue;
        const vec4i& area = placed_[i];
        if (!uploads_.empty()) {
            UploadBox& last = uploads_.back();
            const vec4i bounds = joined(last.bounds, area);
            const std::int64_t glyphPixels = last.glyphPixels + pixels(area);
            if (uploads_.size() < mostJoinedBoxes &&
                pixels(bounds) <= boxWaste * glyphPixels + uploadSlack &&
                !earlierUploads_.anyOverlaps(bounds) && freeBefore_.anyContains(bounds)) {
                last = UploadBox{bounds, glyphPixels, last.first, i + 1};
                continue;
            }
            if (uploads_.size() < mostJoinedBoxes) earlierUploads_.push(last.bounds);
        }
        uploads_.push_back(UploadBox{area, pixels(area), i, i + 1});
    }
}

// The box's glyphs on zero texels (the staged glyphs in its range that were
// not uploaded have no place in it).
void Font::upload(const UploadBox& box) {
    const auto width = static_cast<std::size_t>(box.bounds.z());
    rowScratch_.assign(width * static_cast<std::size_t>(box.bounds.w()), 0);
    for (std::size_t i = box.first; i < box.end; ++i) {
        const vec4i& area = placed_[i];
        if (area.z() == 0 || area.w() == 0 || !staged_[i].rendered) continue;
        const auto glyphWidth = static_cast<std::size_t>(area.z());
        const std::uint8_t* source = staging_.data() + staged_[i].offset;
        std::uint8_t* target = rowScratch_.data() +
                               static_cast<std::size_t>(area.y() - box.bounds.y()) * width +
                               static_cast<std::size_t>(area.x() - box.bounds.x());
        for (int row = 0; row < area.w(); ++row, source += glyphWidth, target += width) {
            std::copy(source, source + glyphWidth, target);
        }
    }
    texture_.setDataRegion(rowScratch_, box.bounds.x(), box.bounds.y(), box.bounds.z(),
                           box.bounds.w());
}

// Packs the staged glyphs in their order and uploads them, a few boxes of
// the texture at a time.
void Font::commitStaged() {
    placed_.clear();
    if (staged_.size() > 1) {
        freeBefore_.assign(packer_.bin().freeRects);
    } else {
        freeBefore_.assign({});
    }
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        const StagedGlyph& staged = staged_[i];
        const vec4i area = packer_.pack(omath::vec2i(staged.width, staged.rows));
        placed_.push_back(area);
        staged.glyph->area = area;
        if (staged.width == 0 || staged.rows == 0) continue;
        // The glyph keeps an empty area and its advance, so text still lines
        // up and it shows nothing.
        if (!staged.rendered) {
            logger().error(tag,
                           "The glyph texture of [%s] (%s x %s) is smaller than %s at size %s "
                           "(%s x %s): it is not drawn",
                           name_, texture_.width(), texture_.height(),
                           describeCharacter(staged.character), size_, staged.width,
                           staged.rows);
        } else if (area.z() == 0) {
            // The packer's miss is (0, 0, 0, 0); writing there would cover
            // the glyph at the texture's corner.
            logger().error(tag,
                           "The glyph texture of [%s] (%s x %s) is full: %s at size %s is not "
                           "drawn",
                           name_, texture_.width(), texture_.height(),
                           describeCharacter(staged.character), size_);
        }
    }
    planUploads();
    for (const UploadBox& box : uploads_) upload(box);
    staged_.clear();
    staging_.clear();
}

// Renders every missing glyph of the text first, then packs and uploads them
// together: rendering, packing and uploading in turn glyph by glyph would
// cost far more than the rendering alone.
void Font::cacheRun(std::u32string_view text) {
    staged_.clear();
    staging_.clear();
    for (const char32_t character : text) {
        if (character == lineFeed) continue;
        const GlyphIndex key{character, size_};
        if (glyphs_.contains(key) || failedGlyphs_.contains(key)) continue;
        if (stage(character) && staging_.size() >= stagingBytes) commitStaged();
    }
    commitStaged();
}

bool Font::cacheGlyph(char32_t character) {
    staged_.clear();
    staging_.clear();
    const bool staged = stage(character);
    commitStaged();
    return staged;
}

const Glyph* Font::findOrCache(std::u32string_view text, std::size_t at) {
    const GlyphIndex key{text[at], size_};
    auto found = glyphs_.find(key);
    if (found != glyphs_.end()) return &found->second;
    if (failedGlyphs_.contains(key)) return nullptr;
    cacheRun(text.substr(at));
    found = glyphs_.find(key);
    return found == glyphs_.end() ? nullptr : &found->second;
}

const Glyph* Font::findOrCache(char32_t character) {
    return findOrCache(std::u32string_view(&character, 1), 0);
}

vec2 Font::advance(char32_t character) {
    if (character == lineFeed) return vec2(0, 0);
    const Glyph* glyph = findOrCache(character);
    if (glyph == nullptr) {
        throw EngineError(platform::format("Could not find glyph for character %s",
                                           toUtf8(std::u32string_view(&character, 1))));
    }
    return glyph->advance * scale_;
}

vec2 Font::measure(std::u32string_view text) {
    int lines = 1;
    float lineWidth = 0;
    float width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == lineFeed) {
            ++lines;
            lineWidth = 0;
            continue;
        }
        const Glyph* glyph = findOrCache(text, i);
        if (glyph == nullptr) continue;
        lineWidth += glyph->advance.x();
        if (lineWidth > width) width = lineWidth;
    }
    return vec2(width * scale_, metrics_.y() * static_cast<float>(lines) * scale_);
}

void Font::appendQuad(const Glyph& glyph, vec2 position, vec2 origin, float rotation,
                      const vec4& color) {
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

    const float left = inset(ax, 0.25);
    const float right = inset(ax + aw, -0.25);
    const float top = inset(ay, 0.25);
    const float bottom = inset(ay + ah, -0.25);

    struct Corner {
        float x, y, u, v;
    };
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

void Font::drawGlyph(char32_t character, vec2 position, vec2 origin, float rotation,
                     const vec4& color) {
    const Glyph* glyph = findOrCache(character);
    if (glyph != nullptr) appendQuad(*glyph, position, origin, rotation, color);
}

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

template <class DrawAtPen>
void Font::walk(std::u32string_view text, vec2 position, DrawAtPen drawAtPen) {
    vec2 pen = position;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == lineFeed) {
            pen = vec2(position.x(), pen.y() + metrics_.y());
            continue;
        }
        const Glyph* glyph = findOrCache(text, i);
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
        appendOutline(glyph, pen, vec2(0, 0), 0, outlineColor);
        appendQuad(glyph, pen, vec2(0, 0), 0, color);
    });
}

void Font::flush() {
    const platform::GlApi& gl = platform::gl();
    GlyphDrawing& drawing = glyphDrawing();
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    gl.glBindVertexArray(drawing.vao.name());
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
    gl.glDisable(GL_BLEND);
    gl.glEnable(GL_DEPTH_TEST);
}

void setFreeTypeLibrary(FreeTypeLibrary library) { fontSystem().library = std::move(library); }

FT_Library freeTypeLibrary() {
    FT_Library library = fontSystem().library.get();
    if (library == nullptr) throw EngineError("FreeType has not been initialised");
    return library;
}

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

void releaseFonts() {
    FontSystem& system = fontSystem();
    system.defaultFont = nullptr;
    system.defaultFontName.clear();
    system.fonts.clear();
    system.drawing.reset();
    system.library.reset();
}

std::u32string toCodePoints(std::string_view utf8) {
    static constexpr char32_t replacement = 0xFFFD;
    std::u32string text;
    text.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t code = 0;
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
        std::size_t taken = 1;
        while (length > 1 && taken < length && i + taken < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + taken]);
            if ((next & 0xC0u) != 0x80u) break;
            code = code << 6 | (next & 0x3Fu);
            ++taken;
        }
        const bool valid = length != 0 && taken == length && code >= smallest && code <= 0x10FFFF &&
                           (code < 0xD800 || code > 0xDFFF);
        text.push_back(valid ? code : replacement);
        i += valid ? length : taken;
    }
    return text;
}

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
