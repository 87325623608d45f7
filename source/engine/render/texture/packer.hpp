// Places rectangles in a fixed bin without overlap: MaxRects with the
// best-short-side-fit rule. Free space is a list of maximal free rectangles
// that may overlap; rectangles are never rotated and free ones never merged.
#pragma once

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
    void pruneFreeRects(std::size_t settled, const std::vector<omath::vec4i>& touching);

    PackerBin bin_;
    // No free rectangle lies inside another, as after every prune; remove()
    // appends without pruning and so breaks it.
    bool pruned_ = true;
};

}  // namespace engine
