#include "engine/render/texture/packer.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <span>

namespace engine {

using omath::vec2i;
using omath::vec4i;

namespace {

// Free rectangles per block: enough that most packs skip most of the list
// a block at a time, few enough that a block is seldom visited in vain.
constexpr std::size_t blockSize = 8;

// The rectangles of block b.
std::span<const vec4i> blockOf(std::span<const vec4i> rects, std::size_t b) {
    const std::size_t first = b * blockSize;
    return rects.subspan(first, std::min(blockSize, rects.size() - first));
}

bool same(const vec4i& a, const vec4i& b) {
    return a.x() == b.x() && a.y() == b.y() && a.z() == b.z() && a.w() == b.w();
}

bool contains(const vec4i& outer, const vec4i& inner) {
    return inner.x() >= outer.x() && inner.y() >= outer.y() &&
           inner.x() + inner.z() <= outer.x() + outer.z() && inner.y() + inner.w() <= outer.y() + outer.w();
}

}  // namespace

TexturePacker::TexturePacker(vec2i binSize) {
    bin_.binSize = binSize;
    // Room for the first text run of a glyph texture, about a hundred glyphs,
    // so that its packs do not keep growing the lists.
    bin_.usedRects.reserve(256);
    bin_.freeRects.reserve(256);
    blocks_.reserve(32);
    parts_.reserve(64);
    touching_.reserve(64);
    splitAt_.reserve(64);
    contained_.reserve(256);
    clear();
}

void TexturePacker::clear() {
    bin_.usedRects.clear();
    bin_.freeRects.assign(1, vec4i(0, 0, bin_.binSize.x(), bin_.binSize.y()));
    pruned_ = true;
    summarize(0);
}

void TexturePacker::summarize(std::size_t from) {
    const std::span<const vec4i> rects = bin_.freeRects;
    blocks_.resize((rects.size() + blockSize - 1) / blockSize);
    for (std::size_t b = from / blockSize; b < blocks_.size(); ++b) {
        Block block{INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MIN, INT_MIN};
        for (const vec4i& free : blockOf(rects, b)) {
            block.left = std::min(block.left, free.x());
            block.top = std::min(block.top, free.y());
            block.right = std::max(block.right, free.x() + free.z());
            block.bottom = std::max(block.bottom, free.y() + free.w());
            block.width = std::max(block.width, free.z());
            block.height = std::max(block.height, free.w());
        }
        blocks_[b] = block;
    }
}

vec4i TexturePacker::findBestFit(vec2i size) const {
    const std::span<const vec4i> rects = bin_.freeRects;
    const std::span<const Block> blocks = blocks_;
    const int width = size.x();
    const int height = size.y();
    vec4i best(0, 0, 0, 0);
    int bestShort = INT_MAX;
    int bestLong = INT_MAX;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // Most free rectangles are slivers: in most blocks no rectangle is
        // wide enough or none is tall enough.
        if (blocks[b].width < width || blocks[b].height < height) continue;
        for (const vec4i& free : blockOf(rects, b)) {
            if (free.z() < width || free.w() < height) continue;
            const int leftoverX = std::abs(free.z() - width);
            const int leftoverY = std::abs(free.w() - height);
            const int shortSide = std::min(leftoverX, leftoverY);
            const int longSide = std::max(leftoverX, leftoverY);
            if (shortSide < bestShort || (shortSide == bestShort && longSide < bestLong)) {
                best = vec4i(free.x(), free.y(), width, height);
                bestShort = shortSide;
                bestLong = longSide;
            }
        }
    }
    return best;
}

// Appends the parts of a free rectangle that the placed one, which overlaps
// it, leaves free: above, below, left and right, each spanning the free
// rectangle's whole width or height, so they overlap one another.
void TexturePacker::splitFreeRect(const vec4i& free, const vec4i& placed, std::vector<vec4i>& parts) {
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
// of the unsplit rectangles that border the placed one; with nothing settled
// every pair is compared.
void TexturePacker::pruneFreeRects(std::size_t settled) {
    std::vector<vec4i>& rects = bin_.freeRects;
    const std::size_t count = rects.size();
    const auto isContained = [&](std::size_t i) {
        const vec4i& inner = rects[i];
        for (const vec4i& outer : touching_) {
            if (contains(outer, inner)) return true;
        }
        for (std::size_t j = settled; j < count; ++j) {
            if (j == i || !contains(rects[j], inner)) continue;
            // Of equal rectangles only the last one stays.
            if (j > i || !same(rects[j], inner)) return true;
        }
        return false;
    };
    contained_.assign(count - settled, 0);
    for (std::size_t i = settled; i < count; ++i) contained_[i - settled] = isContained(i) ? 1 : 0;
    std::size_t kept = settled;
    for (std::size_t i = settled; i < count; ++i) {
        if (contained_[i - settled] == 0) rects[kept++] = rects[i];
    }
    rects.resize(kept);
}

vec4i TexturePacker::pack(vec2i size) {
    const vec4i node = findBestFit(size);
    std::vector<vec4i>& rects = bin_.freeRects;
    parts_.clear();
    touching_.clear();
    splitAt_.clear();
    const int left = node.x();
    const int top = node.y();
    const int right = left + node.z();
    const int bottom = top + node.w();
    const bool settled = pruned_;
    // A free rectangle matters here when it overlaps the node, and is split,
    // or when it may contain a part. Every part meets the node's box, edges
    // included, so a rectangle around one does too: a block whose box does
    // not meet it, and a rectangle that does not, are passed over. Of the
    // unsplit ones only those that border the placed rectangle can hold a
    // part: a part above the placed rectangle ends on its top edge and spans
    // some of its width, so a free rectangle around that part that stays
    // clear of the placed one ends on that edge too; likewise below, left
    // and right.
    const std::span<const vec4i> list = rects;
    const std::span<const Block> blocks = blocks_;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        if (block.left > right || left > block.right || block.top > bottom || top > block.bottom) {
            continue;
        }
        const std::size_t end = std::min(list.size(), (b + 1) * blockSize);
        for (std::size_t i = b * blockSize; i < end; ++i) {
            const vec4i& free = list[i];
            const int x = free.x();
            const int y = free.y();
            const int freeRight = x + free.z();
            const int freeBottom = y + free.w();
            if (x > right || left > freeRight || y > bottom || top > freeBottom) continue;
            if (x < right && left < freeRight && y < bottom && top < freeBottom) {
                splitFreeRect(free, node, parts_);
                splitAt_.push_back(i);
            } else if (settled && (((freeBottom == top || y == bottom) && x < right && left < freeRight) ||
                                   ((freeRight == left || x == right) && y < bottom && top < freeBottom))) {
                touching_.push_back(free);
            }
        }
    }
    // Closes the gaps of the split rectangles, keeping the order.
    const auto begin = rects.begin();
    auto kept = begin + static_cast<std::ptrdiff_t>(splitAt_.empty() ? rects.size() : splitAt_[0]);
    for (std::size_t k = 0; k < splitAt_.size(); ++k) {
        const std::size_t next = k + 1 < splitAt_.size() ? splitAt_[k + 1] : rects.size();
        kept = std::copy(begin + static_cast<std::ptrdiff_t>(splitAt_[k] + 1),
                         begin + static_cast<std::ptrdiff_t>(next), kept);
    }
    const auto unsplit = static_cast<std::size_t>(kept - begin);
    rects.resize(unsplit);
    rects.insert(rects.end(), parts_.begin(), parts_.end());
    pruneFreeRects(settled ? unsplit : 0);
    pruned_ = true;
    summarize(settled && !splitAt_.empty() ? splitAt_[0] : settled ? unsplit : 0);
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
    summarize(bin_.freeRects.size() - 1);
}

}  // namespace engine
