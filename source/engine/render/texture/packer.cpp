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
    pruned_ = true;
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

// Appends the parts of a free rectangle that the placed one, which overlaps
// it, leaves free: above, below, left and right, each spanning the free
// rectangle's whole width or height, so they overlap one another.
void TexturePacker::splitFreeRect(const vec4i& free, const vec4i& placed,
                                  std::vector<vec4i>& parts) {
    const int freeRight = free.x() + free.z();
    const int freeBottom = free.y() + free.w();
    const int placedRight = placed.x() + placed.z();
    const int placedBottom = placed.y() + placed.w();
    if (free.y() < placed.y() && placed.y() < freeBottom) {
        parts.emplace_back(free.x(), free.y(), free.z(), placed.y() - free.y());
    }
    if (placedBottom < freeBottom) {
        parts.emplace_back(free.x(), placedBottom, free.z(), freeBottom - placedBottom);
    }
    if (free.x() < placed.x() && placed.x() < freeRight) {
        parts.emplace_back(free.x(), free.y(), placed.x() - free.x(), free.w());
    }
    if (placedRight < freeRight) {
        parts.emplace_back(placedRight, free.y(), freeRight - placedRight, free.w());
    }
}

// Keeps, in order, every free rectangle that no other one contains and, of
// equal ones, the last: exactly what removing contained rectangles pair by
// pair, earlier first, leaves. From `settled` on the rectangles are the parts
// of this pack's splits; the ones before them contain none of one another and
// each part lies inside a split rectangle that was one of them, so none of
// them lies inside a part. A part can lie inside another part or inside one
// of `touching`; with nothing settled every pair is compared.
void TexturePacker::pruneFreeRects(std::size_t settled, const std::vector<vec4i>& touching) {
    std::vector<vec4i>& rects = bin_.freeRects;
    const std::size_t count = rects.size();
    const auto isContained = [&](std::size_t i) {
        const vec4i& inner = rects[i];
        for (const vec4i& outer : touching) {
            if (contains(outer, inner)) return true;
        }
        for (std::size_t j = settled; j < count; ++j) {
            if (j == i || !contains(rects[j], inner)) continue;
            // Of equal rectangles only the last one stays.
            if (j > i || rects[j] != inner) return true;
        }
        return false;
    };
    std::vector<bool> contained(count, false);
    for (std::size_t i = settled; i < count; ++i) contained[i] = isContained(i);
    std::size_t kept = settled;
    for (std::size_t i = settled; i < count; ++i) {
        if (!contained[i]) rects[kept++] = rects[i];
    }
    rects.resize(kept);
}

vec4i TexturePacker::pack(vec2i size) {
    const vec4i node = findBestFit(size);
    std::vector<vec4i>& rects = bin_.freeRects;
    std::vector<vec4i> parts;
    // An unsplit rectangle can hold a part only when it borders the placed
    // one: a part above the placed rectangle ends on its top edge and spans
    // some of its width, so a free rectangle around that part that stays clear
    // of the placed one ends on that edge too; likewise below, left and right.
    std::vector<vec4i> touching;
    std::size_t kept = 0;
    vec4i* const data = rects.data();
    const std::size_t count = rects.size();
    // The node's edges as plain integers, so that they stay in registers.
    const int left = node.x();
    const int top = node.y();
    const int right = left + node.z();
    const int bottom = top + node.w();
    const bool settled = pruned_;
    for (std::size_t i = 0; i < count; ++i) {
        const int x = data[i].x();
        const int y = data[i].y();
        const int freeRight = x + data[i].z();
        const int freeBottom = y + data[i].w();
        if (x < right && left < freeRight && y < bottom && top < freeBottom) {
            splitFreeRect(data[i], node, parts);
            continue;
        }
        // Ends on one of the node's edge lines and overlaps it along that edge;
        // the edge tests come first since they are rarely true.
        if (settled && (((freeBottom == top || y == bottom) && x < right && left < freeRight) ||
                        ((freeRight == left || x == right) && y < bottom && top < freeBottom))) {
            touching.push_back(data[i]);
        }
        data[kept++] = data[i];
    }
    rects.resize(kept);
    rects.insert(rects.end(), parts.begin(), parts.end());
    pruneFreeRects(settled ? kept : 0, touching);
    pruned_ = true;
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
    pruned_ = false;
}

}  // namespace engine
