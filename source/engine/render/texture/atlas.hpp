// Texture atlases: many small images packed by name into a few large RGBA
// pages so that the sprite batch draws them without changing textures. A
// page is one texture with a packer of its size; the collection opens pages
// as they fill up. Depends on the texture and packer modules and the logger.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/texture.hpp"
#include "engine/render/texture/packer.hpp"
#include "omath/linalg.hpp"

namespace engine {

// The place of one image in a page.
struct AtlasArea {
    // Pixels: x, y, width, height.
    omath::vec4 area;
    // Texture coordinates: left, top, right, bottom over the page's size.
    omath::vec4 uv;
};

class TextureAtlas;

// One entry of the collection: its page and its place there.
struct AtlasIndex {
    const TextureAtlas* atlas = nullptr;
    omath::vec4 uv;
    omath::vec4 area;
};

class TextureAtlas {
  public:
    // A blank RGBA page with a packer of the same size.
    explicit TextureAtlas(omath::vec2i size);

    const AtlasArea& get(const std::string& name) const;
    void bind(unsigned unit) const;
    void setFiltering(GLint filter);
    AtlasArea addFile(const std::string& name, const std::filesystem::path& path);
    // All components NaN, with nothing stored, when the page has no room
    // left for an image that a page of this size could hold.
    AtlasArea add(const std::string& name, const ImageData& image);
    // Gives the space back; the pixels stay until something is written over them.
    void remove(const std::string& name);
    void clear();

    const Texture& texture() const { return texture_; }
    omath::vec2i size() const { return omath::vec2i(texture_.width(), texture_.height()); }

  private:
    Texture texture_;
    TexturePacker packer_;
    std::unordered_map<std::string, AtlasArea> entries_;
};

class AtlasCollection {
  public:
    static constexpr int defaultPageSize = 8192;

    explicit AtlasCollection(omath::vec2i pageSize = {defaultPageSize, defaultPageSize});

    const AtlasIndex& get(const std::string& name) const;
    bool has(const std::string& name) const;
    AtlasIndex addFile(const std::string& name, const std::filesystem::path& path, std::size_t page = 0);
    // Applied to every page, also to those opened later.
    void setFiltering(GLint filter);
    // Into the first page from `page` on that has room; a new page is opened
    // when they are all full.
    AtlasIndex add(const std::string& name, const ImageData& image, std::size_t page = 0);
    // An absent name is ignored.
    void remove(const std::string& name);

    std::size_t pageCount() const { return atlases_.size(); }
    const TextureAtlas& page(std::size_t index) const { return *atlases_.at(index); }
    GLint filtering() const { return filtering_; }

  private:
    omath::vec2i pageSize_;
    // Pages are held by pointer: entries refer to them while more are added.
    std::vector<std::unique_ptr<TextureAtlas>> atlases_;
    std::unordered_map<std::string, AtlasIndex> entries_;
    GLint filtering_ = GL_NEAREST;
};

// The engine's collection: made empty by start-up.
void createAtlasCollection();
AtlasCollection& atlasCollection();
bool hasAtlasCollection();
// Releases its pages; the context they were made in must be current.
void destroyAtlasCollection();

}  // namespace engine
