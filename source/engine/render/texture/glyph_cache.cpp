#include "engine/render/texture/glyph_cache.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "engine/render/texture/font_registry.hpp"
#include "platform/format.hpp"

namespace engine {

using omath::vec2;
using omath::vec4i;

namespace {

constexpr const char* tag = "FontLoader";
constexpr FT_Error unknownFileFormat = 2;
constexpr char32_t lineFeed = 10;

std::vector<std::uint8_t> copyAnnounced(const std::string& name, std::span<const std::uint8_t> bytes) {
    logger().info(tag, "Loading [%s] from memory with size %s", name, bytes.size());
    return {bytes.begin(), bytes.end()};
}

FreeTypeFace openFace(const std::vector<std::uint8_t>& data) {
    FT_Face face = nullptr;
    const FT_Error error = platform::ft().FT_New_Memory_Face(freeTypeLibrary(), data.data(),
                                                             static_cast<FT_Long>(data.size()), 0, &face);
    if (error == unknownFileFormat) throw EngineError("Unknown file format");
    if (error != 0) throw EngineError(platform::format("Error %s while loading font file", error));
    return FreeTypeFace(face);
}

std::string describeCharacter(char32_t character) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return code;
}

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

void FreeTypeFaceDeleter::operator()(FT_Face face) const noexcept { platform::ft().FT_Done_Face(face); }

GlyphCache::GlyphCache(std::string name, std::span<const std::uint8_t> bytes, int textureSize)
    : data_(copyAnnounced(name, bytes)),
      face_(openFace(data_)),
      packer_(omath::vec2i(textureSize, textureSize)),
      texture_(Texture::blank(textureSize, textureSize, 1, 1)),
      name_(std::move(name)) {
    texture_.setFiltering(GL_NEAREST);
    // Room for the glyphs of a few screens of text before anything grows.
    glyphs_.reserve(512);
    staging_.reserve(std::size_t{64} << 10);
}

void GlyphCache::setPixelSize(int pixelSize) {
    platform::ft().FT_Set_Pixel_Sizes(face_.get(), static_cast<FT_UInt>(pixelSize), 0);
    size_ = pixelSize;
}

// Appends the rows of an 8-bit bitmap whose values count from 0 to
// levels - 1 to the staging buffer as the texture takes them: one byte of
// coverage per pixel, 0 to 255, top row first, no padding.
void GlyphCache::stageGreyRows(const FT_Bitmap& grey, int levels) {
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
bool GlyphCache::stageCoverage(const FT_Bitmap& bitmap, char32_t character) {
    const auto refuse = [&](const char* reason) {
        logger().error(tag, "[%s] cannot use the glyph of %s at size %s: its %s bitmap %s", name_,
                       describeCharacter(character), size_, pixelModeName(bitmap.pixel_mode), reason);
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
bool GlyphCache::rendersInPlace(const FT_GlyphSlotRec& slot) {
    const FT_Bitmap& bitmap = slot.bitmap;
    return slot.format == FT_GLYPH_FORMAT_OUTLINE && (slot.outline.flags & FT_OUTLINE_OVERLAP) == 0 &&
           bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.width > 0 && bitmap.rows > 0 &&
           bitmap.pitch == static_cast<int>(bitmap.width);
}

// The outline moved so that the bitmap's bottom-left corner is the origin,
// as the smooth renderer moves it, and rasterised onto zeroed staging rows.
FT_Error GlyphCache::renderInPlace(FT_GlyphSlotRec& slot) {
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
bool GlyphCache::stage(char32_t character) {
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
    const bool fits = error == 0 && slot->bitmap.width <= static_cast<unsigned>(texture_.width()) &&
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
        logger().error(tag, "[%s] cannot load the glyph of %s at size %s (FreeType error %s)", name_,
                       describeCharacter(character), size_, error);
        return false;
    }
    if (fits && !inPlace && !stageCoverage(slot->bitmap, character)) {
        failedGlyphs_.insert(key);
        return false;
    }
    const auto clamped = [](unsigned size) { return static_cast<int>(std::min(size, 1u << 30)); };
    Glyph& glyph = glyphs_[key];
    glyph = Glyph{vec4i(0, 0, 0, 0),
                  vec2(static_cast<float>(slot->advance.x >> 6), static_cast<float>(slot->advance.y >> 6)),
                  vec2(static_cast<float>(slot->bitmap_left), static_cast<float>(slot->bitmap_top))};
    staged_.push_back(StagedGlyph{character, &glyph, clamped(slot->bitmap.width), clamped(slot->bitmap.rows),
                                  fits, offset});
    return true;
}

void GlyphCache::Edges::assign(const std::vector<vec4i>& rects) {
    left.clear();
    top.clear();
    right.clear();
    bottom.clear();
    for (const vec4i& rect : rects) push(rect);
}

void GlyphCache::Edges::push(const vec4i& rect) {
    left.push_back(rect.x());
    top.push_back(rect.y());
    right.push_back(rect.x() + rect.z());
    bottom.push_back(rect.y() + rect.w());
}

// Whether test(edges of one of the rectangles, edges of `rect`) holds for any.
template <class Test>
bool GlyphCache::Edges::any(const vec4i& rect, Test test) const {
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

bool GlyphCache::Edges::anyContains(const vec4i& rect) const {
    return any(rect, [](int x0, int y0, int x1, int y1, int l, int t, int r, int b) {
        return (x0 <= l) & (y0 <= t) & (x1 >= r) & (y1 >= b);
    });
}

bool GlyphCache::Edges::anyOverlaps(const vec4i& rect) const {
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
void GlyphCache::planUploads() {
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
            if (uploads_.size() < mostJoinedBoxes && pixels(bounds) <= boxWaste * glyphPixels + uploadSlack &&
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
void GlyphCache::upload(const UploadBox& box) {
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
    texture_.setDataRegion(rowScratch_, box.bounds.x(), box.bounds.y(), box.bounds.z(), box.bounds.w());
}

// Packs the staged glyphs in their order and uploads them, a few boxes of
// the texture at a time.
void GlyphCache::commitStaged() {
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
                           name_, texture_.width(), texture_.height(), describeCharacter(staged.character),
                           size_, staged.width, staged.rows);
        } else if (area.z() == 0) {
            // The packer's miss is (0, 0, 0, 0); writing there would cover
            // the glyph at the texture's corner.
            logger().error(tag,
                           "The glyph texture of [%s] (%s x %s) is full: %s at size %s is not "
                           "drawn",
                           name_, texture_.width(), texture_.height(), describeCharacter(staged.character),
                           size_);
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
void GlyphCache::cacheRun(std::u32string_view text) {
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

bool GlyphCache::cacheGlyph(char32_t character) {
    staged_.clear();
    staging_.clear();
    const bool staged = stage(character);
    commitStaged();
    return staged;
}

const Glyph* GlyphCache::find(std::u32string_view text, std::size_t at) {
    const GlyphIndex key{text[at], size_};
    auto found = glyphs_.find(key);
    if (found != glyphs_.end()) return &found->second;
    if (failedGlyphs_.contains(key)) return nullptr;
    cacheRun(text.substr(at));
    found = glyphs_.find(key);
    return found == glyphs_.end() ? nullptr : &found->second;
}

const Glyph* GlyphCache::find(char32_t character) { return find(std::u32string_view(&character, 1), 0); }

}  // namespace engine
