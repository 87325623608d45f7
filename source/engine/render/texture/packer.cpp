#include "engine/render/texture/packer.hpp"

#include <climits>
#include <cstdlib>

namespace engine {

using omath::vec2i;
using omath::vec4i;

namespace {

bool contains(const vec4i& outer, const vec4i& inner) {
    return inner.x() >= outer.x() && inner.y() >= outer.y() &&
           inner.x() + inner.z() <= outer.x() + outer.z() &&
           inner.y() + inner.w() <= outer.y() + outer.w();
}

}  // namespace

TexturePacker::TexturePacker(vec2i binSize) {
    bin_.binSize = binSize;
    clear();
}

void TexturePacker::clear() {
    bin_.usedRects.clear();
    bin_.freeRects.assign(1, vec4i(0, 0, bin_.binSize.x(), bin_.binSize.y()));
}

vec4i TexturePacker::findBestFit(vec2i size) const {
    vec4i best(0, 0, 0, 0);
    int bestShort = INT_MAX;
    int bestLong = INT_MAX;
    for (const vec4i& free : bin_.freeRects) {
        if (free.z() < size.x() || free.w() < size.y()) continue;
        const int leftoverX = std::abs(free.z() - size.x());
        const int leftoverY = std::abs(free.w() - size.y());
        const int shortSide = std::min(leftoverX, leftoverY);
        const int longSide = std::max(leftoverX, leftoverY);
        if (shortSide < bestShort || (shortSide == bestShort && longSide < bestLong)) {
            best = vec4i(free.x(), free.y(), size.x(), size.y());
            bestShort = shortSide;
            bestLong = longSide;
        }
    }
    return best;
}

bool TexturePacker::splitFreeRect(const vec4i& free, const vec4i& placed) {
    if (free.x() >= placed.x() + placed.z() || placed.x() >= free.x() + free.z() ||
        free.y() >= placed.y() + placed.w() || placed.y() >= free.y() + free.w()) {
        return false;
    }
    const int freeRight = free.x() + free.z();
    const int freeBottom = free.y() + free.w();
    const int placedRight = placed.x() + placed.z();
    const int placedBottom = placed.y() + placed.w();
    std::vector<vec4i>& rects = bin_.freeRects;
    if (free.y() < placed.y() && placed.y() < freeBottom) {
        rects.emplace_back(free.x(), free.y(), free.z(), placed.y() - free.y());
    }
    if (placedBottom < freeBottom) {
        rects.emplace_back(free.x(), placedBottom, free.z(), freeBottom - placedBottom);
    }
    if (free.x() < placed.x() && placed.x() < freeRight) {
        rects.emplace_back(free.x(), free.y(), placed.x() - free.x(), free.w());
    }
    if (placedRight < freeRight) {
        rects.emplace_back(placedRight, free.y(), freeRight - placedRight, free.w());
    }
    return true;
}

void TexturePacker::pruneFreeRects() {
    std::vector<vec4i>& rects = bin_.freeRects;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            if (contains(rects[j], rects[i])) {
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
                --i;  // wraps at 0; the outer ++i brings it back
                break;
            }
            if (contains(rects[i], rects[j])) {
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                --j;
            }
        }
    }
}

vec4i TexturePacker::pack(vec2i size) {
    const vec4i node = findBestFit(size);
    std::size_t count = bin_.freeRects.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Copied: a split appends to the list it reads from.
        const vec4i free = bin_.freeRects[i];
        if (splitFreeRect(free, node)) {
            bin_.freeRects.erase(bin_.freeRects.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
            --count;
        }
    }
    pruneFreeRects();
    bin_.usedRects.push_back(node);
    return node;
}

void TexturePacker::remove(const vec4i& rect) {
    std::vector<vec4i>& used = bin_.usedRects;
    for (auto it = used.begin(); it != used.end(); ++it) {
        if (*it == rect) {
            used.erase(it);
            break;
        }
    }
    bin_.freeRects.push_back(rect);
}

}  // namespace engine
