// Places rectangles in a fixed bin without overlap: MaxRects with the
// best-short-side-fit rule. Free space is a list of maximal free rectangles
// that may overlap; rectangles are never rotated and free ones never merged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "omath/linalg.hpp"

namespace engine {

struct PackerBin {
    omath::vec2i binSize;
    // Every rectangle handed out, in the order of the pack calls.
    std::vector<omath::vec4i> usedRects;
    // The first of several equally good free rectangles wins, so order matters.
    std::vector<omath::vec4i> freeRects;
};

class TexturePacker {
  public:
    explicit TexturePacker(omath::vec2i binSize);

    // (x, y, width, height) of the place given, or (0, 0, 0, 0) when nothing fits.
    omath::vec4i pack(omath::vec2i size);
    // Gives a rectangle back to the free space (also one never packed).
    void remove(const omath::vec4i& rect);
    void clear();

    const PackerBin& bin() const { return bin_; }

  private:
    omath::vec4i findBestFit(omath::vec2i size) const;
    void splitFreeRect(const omath::vec4i& free, const omath::vec4i& placed,
                       std::vector<omath::vec4i>& parts);
    void pruneFreeRects(std::size_t settled);

    PackerBin bin_;
    // No free rectangle lies inside another, as after every prune; remove()
    // appends without pruning and so breaks it.
    bool pruned_ = true;
    // The free rectangles in blocks of a few in list order, each with the box
    // around its rectangles and their largest width and height, so that a
    // pack skips the blocks where no rectangle could take the size or meet
    // the place. Renewed from the first rectangle that moved.
    struct Block {
        int left, top, right, bottom;
        int width, height;
    };
    void summarize(std::size_t from);
    std::vector<Block> blocks_;
    // Scratch of one pack, kept so that packing allocates nothing once warm.
    std::vector<omath::vec4i> parts_;
    // Unsplit free rectangles that border the placed one.
    std::vector<omath::vec4i> touching_;
    std::vector<std::size_t> splitAt_;
    std::vector<std::uint8_t> contained_;
};

}  // namespace engine
