/*
 * Places named images on texture pages and answers lookups by name. A page asks its packer for a
 * rectangle, uploads the pixels there and records the area in pixels and as texture coordinates.
 * The collection tries one page after another, taking a NaN area as the sign that a page is full,
 * and keeps its own entry pointing to the page that took the image. Names are therefore held
 * twice, in the page and in the collection, and removal has to clear both.
 */
#include "engine/render/texture/atlas.hpp"

#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "engine/core/slot.hpp"
#include "platform/format.hpp"

namespace engine {

using omath::vec2i;
using omath::vec4;
using omath::vec4i;

namespace {

constexpr const char* tag = "AtlasCollection";

// A function-local static, so the slot is constructed on first use; the free functions at the end
// create, return and destroy the collection in it.
Slot<AtlasCollection>& collectionSlot() {
    static Slot<AtlasCollection> slot;
    return slot;
}

// Serves the name tables of both classes. The returned reference stays valid while other entries
// are added, but not after its own entry is erased.
template <class Table>
const typename Table::mapped_type& lookUp(const Table& table, const std::string& name, const char* holder) {
    const auto found = table.find(name);
    if (found == table.end()) {
        throw EngineError(platform::format("There is no texture named '%s' in the %s", name, holder));
    }
    return found->second;
}

}  // namespace

TextureAtlas::TextureAtlas(vec2i size) : texture_(Texture::blank(size.x(), size.y(), 4, 4)), packer_(size) {}

const AtlasArea& TextureAtlas::get(const std::string& name) const { return lookUp(entries_, name, "atlas"); }

void TextureAtlas::bind(unsigned unit) const { texture_.bind(unit); }

void TextureAtlas::setFiltering(GLint filter) { texture_.setFiltering(filter); }

AtlasArea TextureAtlas::addFile(const std::string& name, const std::filesystem::path& path) {
    return add(name, loadImageFile(path));
}

AtlasArea TextureAtlas::add(const std::string& name, const ImageData& image) {
    // Tested before packing, so a refused name takes no space on the page.
    if (entries_.contains(name)) {
        throw EngineError(platform::format("Texture with name '%s' is already in the atlas", name));
    }
    const vec4i rect = packer_.pack(vec2i(image.width, image.height));
    // An all-zero rectangle counts as a miss unless the image itself is 0 by 0, for which it is a
    // proper answer.
    const bool missed = rect == vec4i(0, 0, 0, 0) && (image.width != 0 || image.height != 0);
    const bool fitsAPage = image.width <= texture_.width() && image.height <= texture_.height();
    if (missed && fitsAPage) return AtlasArea{};
    // An image larger than the page fails here with the texture's bounds message.
    texture_.setDataRegion(image.data, rect.x(), rect.y(), image.width, image.height);
    const vec4 area(static_cast<float>(rect.x()), static_cast<float>(rect.y()),
                    static_cast<float>(image.width), static_cast<float>(image.height));
    const auto pageWidth = static_cast<float>(texture_.width());
    const auto pageHeight = static_cast<float>(texture_.height());
    // On a 1024 by 1024 page, a 64 by 32 image at (128, 0) gets uv 0.125, 0, 0.1875, 0.03125.
    const AtlasArea stored{area, vec4(area.x() / pageWidth, area.y() / pageHeight,
                                      (area.x() + area.z()) / pageWidth, (area.y() + area.w()) / pageHeight)};
    entries_[name] = stored;
    return stored;
}

void TextureAtlas::remove(const std::string& name) {
    // The reference points into entries_, so the rectangle must go back to the packer before the
    // entry is erased. An unknown name throws here, unlike in the collection's remove.
    const vec4& area = get(name).area;
    packer_.remove(vec4i(static_cast<int>(area.x()), static_cast<int>(area.y()), static_cast<int>(area.z()),
                         static_cast<int>(area.w())));
    entries_.erase(name);
}

void TextureAtlas::clear() {
    packer_.clear();
    entries_.clear();
}

AtlasCollection::AtlasCollection(vec2i pageSize) : pageSize_(pageSize) {}

const AtlasIndex& AtlasCollection::get(const std::string& name) const {
    return lookUp(entries_, name, "atlas collection");
}

bool AtlasCollection::has(const std::string& name) const { return entries_.contains(name); }

AtlasIndex AtlasCollection::addFile(const std::string& name, const std::filesystem::path& path,
                                    std::size_t page) {
    return add(name, loadImageFile(path), page);
}

void AtlasCollection::setFiltering(GLint filter) {
    filtering_ = filter;
    for (const std::unique_ptr<TextureAtlas>& atlas : atlases_) atlas->setFiltering(filter);
}

AtlasIndex AtlasCollection::add(const std::string& name, const ImageData& image, std::size_t page) {
    if (has(name)) {
        throw EngineError(
            platform::format("Texture with name '%s' is already in the atlas collection", name));
    }
    // A page equal to the count is allowed and means opening a new one; anything beyond would
    // leave a gap in the list.
    if (page > atlases_.size()) {
        throw EngineError(
            platform::format("There is no atlas page %s: the collection has %s", page, atlases_.size()));
    }
    // A full page leads to the next one, and the last full one to a new page.
    if (page == atlases_.size()) {
        logger().info(tag, "All atlases were out of space, creating new atlas %s...", atlases_.size());
        auto atlas = std::make_unique<TextureAtlas>(pageSize_);
        // A page is made with linear filtering by the texture constructor, so the collection's
        // current filter has to be applied to it.
        atlas->setFiltering(filtering_);
        atlases_.push_back(std::move(atlas));
    }
    TextureAtlas& atlas = *atlases_[page];
    const AtlasArea placed = atlas.add(name, image);
    // The recursion carries the same image to the next page. An image larger than a page does not
    // get this far: atlas.add throws for it, so no pages are opened in vain.
    if (!omath::vecIsFinite(placed.area)) return add(name, image, page + 1);
    const AtlasIndex entry{&atlas, placed.uv, placed.area};
    entries_[name] = entry;
    return entry;
}

void AtlasCollection::remove(const std::string& name) {
    const auto found = entries_.find(name);
    if (found == entries_.end()) return;
    for (const std::unique_ptr<TextureAtlas>& atlas : atlases_) {
        // Pages are matched by address, since an entry holds a pointer and no page number. The
        // collection's entry is erased only after this loop, which still reads it.
        if (atlas.get() == found->second.atlas) atlas->remove(name);
    }
    entries_.erase(found);
}

void createAtlasCollection() { collectionSlot().emplace(); }

AtlasCollection& atlasCollection() { return collectionSlot().get("atlas collection"); }

bool hasAtlasCollection() { return collectionSlot().has(); }

void destroyAtlasCollection() { collectionSlot().reset(); }

}  // namespace engine
