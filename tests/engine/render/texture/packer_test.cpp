/*
 * Checks where TexturePacker places rectangles in a bin and which free rectangles it keeps
 * afterwards. Small cases with worked results come first, followed by random runs that compare it
 * step by step with ReferencePacker, a plain version of the same method. Both the places and the
 * order of the free list are compared, because ties go to the earlier free rectangle and a changed
 * order would alter later places. Rectangles are x, y, width, height, and free ones may overlap
 * each other.
 */
#include "engine/render/texture/packer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using engine::TexturePacker;
using omath::vec2i;
using omath::vec4i;
using Rects = std::vector<vec4i>;

// What pack returns when nothing fits. It has no area, so it cannot be confused with the place of
// a rectangle with positive sides.
const vec4i miss(0, 0, 0, 0);

// Each case starts from a new packer, packs the sizes in turn and ends with
// the free list the method leaves.
TEST(TexturePacker, PlacesBySmallestShortSideLeftover) {
    struct Case {
        const char* what;
        vec2i bin;
        std::vector<vec2i> sizes;
        Rects places;
        Rects freeAfter;
    };
    // In the one-split case the 4 × 3 corner leaves a bottom part of full width, (0, 3, 10, 7),
    // and a right part of full height, (4, 0, 6, 10). The two overlap below and to the right of
    // the corner, so later sizes can use either shape.
    const Case cases[] = {
        {"exact fit", vec2i(100, 100), {vec2i(100, 100)}, {vec4i(0, 0, 100, 100)}, {}},
        {"side by side", vec2i(8, 8), {vec2i(4, 8), vec2i(4, 8)}, {vec4i(0, 0, 4, 8), vec4i(4, 0, 4, 8)}, {}},
        {"one split: bottom part, then right part",
         vec2i(10, 10),
         {vec2i(4, 3)},
         {vec4i(0, 0, 4, 3)},
         {vec4i(0, 3, 10, 7), vec4i(4, 0, 6, 10)}},
        // 6 × 3 leaves nothing on its short side in the right part; the part
        // left below it lies inside the bottom part and is pruned.
        {"best short side wins, contained parts pruned",
         vec2i(10, 10),
         {vec2i(4, 3), vec2i(6, 3)},
         {vec4i(0, 0, 4, 3), vec4i(4, 0, 6, 3)},
         {vec4i(0, 3, 10, 7)}},
        {"too wide", vec2i(10, 10), {vec2i(11, 1)}, {miss}, {vec4i(0, 0, 10, 10)}},
        {"too tall", vec2i(10, 10), {vec2i(1, 11)}, {miss}, {vec4i(0, 0, 10, 10)}},
        {"no room left", vec2i(4, 4), {vec2i(4, 4), vec2i(1, 1)}, {vec4i(0, 0, 4, 4), miss}, {}},
        {"zero size", vec2i(10, 10), {vec2i(0, 0)}, {miss}, {vec4i(0, 0, 10, 10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TexturePacker packer(c.bin);
        Rects places;
        for (const vec2i& size : c.sizes) places.push_back(packer.pack(size));
        EXPECT_EQ(places, c.places);
        EXPECT_EQ(packer.bin().freeRects, c.freeAfter);
        // Misses are recorded as zero rectangles too.
        EXPECT_EQ(packer.bin().usedRects, c.places);
    }
}

TEST(TexturePacker, EqualLeftoversGoToTheEarlierFreeRectangle) {
    TexturePacker packer(vec2i(4, 4));
    packer.pack(vec2i(4, 4));
    // Given back without pruning, in this order.
    packer.remove(vec4i(2, 2, 2, 2));
    packer.remove(vec4i(0, 0, 2, 2));
    EXPECT_EQ(packer.bin().freeRects, (Rects{vec4i(2, 2, 2, 2), vec4i(0, 0, 2, 2)}));
    // Both free rectangles fit exactly, so the order in the list decides, not the position in the
    // bin.
    EXPECT_EQ(packer.pack(vec2i(2, 2)), vec4i(2, 2, 2, 2));
    EXPECT_EQ(packer.pack(vec2i(2, 2)), vec4i(0, 0, 2, 2));
    EXPECT_EQ(packer.pack(vec2i(1, 1)), miss);
}

TEST(TexturePacker, RemoveAndClearGiveSpaceBack) {
    TexturePacker packer(vec2i(8, 8));
    const vec4i first = packer.pack(vec2i(8, 4));
    const vec4i second = packer.pack(vec2i(8, 4));
    EXPECT_EQ(packer.pack(vec2i(8, 4)), miss);
    packer.remove(first);
    // The failed pack stays in the used list as a zero rectangle; remove takes out only the entry
    // equal to its argument.
    EXPECT_EQ(packer.bin().usedRects, (Rects{second, miss}));
    EXPECT_EQ(packer.pack(vec2i(8, 4)), first);
    // A rectangle that was never handed out still becomes free space.
    packer.remove(vec4i(0, 0, 1, 1));
    EXPECT_EQ(packer.bin().freeRects.back(), vec4i(0, 0, 1, 1));

    // Clearing replaces the split and stray free rectangles with one that covers the whole bin, so
    // a full-size pack succeeds again.
    packer.clear();
    EXPECT_EQ(packer.bin().usedRects, Rects{});
    EXPECT_EQ(packer.bin().freeRects, Rects{vec4i(0, 0, 8, 8)});
    EXPECT_EQ(packer.pack(vec2i(8, 8)), vec4i(0, 0, 8, 8));
}

bool overlap(const vec4i& a, const vec4i& b) {
    // The comparisons are strict, so rectangles that only share an edge do not overlap: (0, 0, 4,
    // 8) and (4, 0, 4, 8) give 4 < 4, which is false.
    return a.x() < b.x() + b.z() && b.x() < a.x() + a.z() && a.y() < b.y() + b.w() && b.y() < a.y() + a.w();
}

// Many random sizes: every place lies in the bin and no two overlap.
TEST(TexturePacker, PlacesNeverOverlap) {
    // The fixed seed makes the generator repeat its sequence on each run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> side(1, 40);
    TexturePacker packer(vec2i(256, 256));
    Rects placed;
    // The sizes average about 420 in area, so 400 of them ask for far more than the 65536 the bin
    // has, and misses are expected.
    for (int i = 0; i < 400; ++i) {
        const vec2i size(side(random), side(random));
        const vec4i place = packer.pack(size);
        if (place == miss) continue;
        EXPECT_EQ(vec2i(place.z(), place.w()), size);
        EXPECT_GE(place.x(), 0);
        EXPECT_GE(place.y(), 0);
        EXPECT_LE(place.x() + place.z(), 256);
        EXPECT_LE(place.y() + place.w(), 256);
        for (const vec4i& other : placed) ASSERT_FALSE(overlap(place, other)) << place << " and " << other;
        placed.push_back(place);
    }
    // Guards against a packer that passes by refusing nearly everything.
    EXPECT_GT(placed.size(), 50u);
}

// The packer as first written: best short side fit, split, and a prune that
// compares every pair of free rectangles and removes one at a time.
class ReferencePacker {
  public:
    explicit ReferencePacker(vec2i size) : size_(size) { clear(); }

    void clear() {
        used.clear();
        free.assign(1, vec4i(0, 0, size_.x(), size_.y()));
    }

    // Picks the free rectangle with the smallest leftover on its shorter side, splits the free
    // rectangles the place overlaps, then drops those that lie inside another. A size that fits
    // nowhere goes through the same steps with a zero rectangle, which is recorded and returned.
    vec4i pack(vec2i size) {
        vec4i best(0, 0, 0, 0);
        int bestShort = INT_MAX;
        int bestLong = INT_MAX;
        for (const vec4i& f : free) {
            if (f.z() < size.x() || f.w() < size.y()) continue;
            const int dx = std::abs(f.z() - size.x());
            const int dy = std::abs(f.w() - size.y());
            // The longer leftover breaks ties on the shorter one. On a full tie the strict
            // comparison keeps the earlier rectangle.
            if (std::min(dx, dy) < bestShort ||
                (std::min(dx, dy) == bestShort && std::max(dx, dy) < bestLong)) {
                best = vec4i(f.x(), f.y(), size.x(), size.y());
                bestShort = std::min(dx, dy);
                bestLong = std::max(dx, dy);
            }
        }
        // split appends the remaining parts to the list, and these must not be split again. The
        // count covers only the old rectangles and shrinks with each one erased.
        std::size_t count = free.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (split(free[i], best)) {
                // Stepping back makes the loop visit the rectangle that moves into the gap. At
                // index 0 the unsigned value wraps around and the loop's increment brings it back
                // to 0.
                free.erase(free.begin() + static_cast<std::ptrdiff_t>(i--));
                --count;
            }
        }
        for (std::size_t i = 0; i < free.size(); ++i) {
            for (std::size_t j = i + 1; j < free.size(); ++j) {
                // Testing the earlier rectangle first means that of two equal ones the later
                // survives. TexturePacker has to leave the same one, since the lists are compared
                // in order.
                if (contains(free[j], free[i])) {
                    free.erase(free.begin() + static_cast<std::ptrdiff_t>(i--));
                    break;
                }
                if (contains(free[i], free[j])) {
                    free.erase(free.begin() + static_cast<std::ptrdiff_t>(j--));
                }
            }
        }
        used.push_back(best);
        return best;
    }

    // Takes the first equal entry off the used list, if there is one, and adds the rectangle to
    // the free list either way. Nothing is merged or pruned until the next pack.
    void remove(const vec4i& rect) {
        for (auto it = used.begin(); it != used.end(); ++it) {
            if (*it == rect) {
                used.erase(it);
                break;
            }
        }
        free.push_back(rect);
    }

    std::vector<vec4i> used;
    std::vector<vec4i> free;

  private:
    // True if b lies within a, edges included, so equal rectangles contain each other.
    static bool contains(const vec4i& a, const vec4i& b) {
        return b.x() >= a.x() && b.y() >= a.y() && b.x() + b.z() <= a.x() + a.z() &&
               b.y() + b.w() <= a.y() + a.w();
    }

    // Appends what is left of f around p and returns true if they overlap, telling the caller to
    // erase f. f is taken by value because emplace_back may move the list's storage while f is
    // still being read.
    bool split(vec4i f, const vec4i& p) {
        if (f.x() >= p.x() + p.z() || p.x() >= f.x() + f.z() || f.y() >= p.y() + p.w() ||
            p.y() >= f.y() + f.w()) {
            return false;
        }
        // The parts are added in the order top, bottom, left, right, which the list comparisons
        // depend on. With f = (0, 0, 10, 10) and p = (4, 3, 2, 2) they are (0, 0, 10, 3), (0, 5,
        // 10, 5), (0, 0, 4, 10) and (6, 0, 4, 10).
        if (f.y() < p.y() && p.y() < f.y() + f.w()) {
            free.emplace_back(f.x(), f.y(), f.z(), p.y() - f.y());
        }
        if (p.y() + p.w() < f.y() + f.w()) {
            free.emplace_back(f.x(), p.y() + p.w(), f.z(), f.y() + f.w() - p.y() - p.w());
        }
        if (f.x() < p.x() && p.x() < f.x() + f.z()) {
            free.emplace_back(f.x(), f.y(), p.x() - f.x(), f.w());
        }
        if (p.x() + p.z() < f.x() + f.z()) {
            free.emplace_back(p.x() + p.z(), f.y(), f.x() + f.z() - p.x() - p.z(), f.w());
        }
        return true;
    }

    vec2i size_;
};

// The prune compares only what a pack can have changed; its results, in
// order, must stay those of comparing every pair, also after removals that
// leave overlapping and duplicate free rectangles behind.
TEST(TexturePacker, PacksExactlyAsComparingEveryPairOfFreeRectangles) {
    std::mt19937 random(12345);
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        const int side = run % 2 == 0 ? 64 : 256;
        engine::TexturePacker packer(vec2i(side, side));
        ReferencePacker reference(vec2i(side, side));
        std::uniform_int_distribution<int> extent(0, side / 4);
        std::uniform_int_distribution<int> action(0, 99);
        for (int step = 0; step < 300; ++step) {
            // Of a hundred steps about 8 give back a used rectangle, 2 free an arbitrary one, 1
            // clears and the rest pack. While the used list is empty, the first 8 also free
            // arbitrary ones.
            const int what = action(random);
            if (what < 8 && !reference.used.empty()) {
                const vec4i rect = reference.used[static_cast<std::size_t>(random()) % reference.used.size()];
                packer.remove(rect);
                reference.remove(rect);
            } else if (what < 10) {
                // The rectangle is drawn once and stored, so that both packers get the same one.
                const vec4i rect(extent(random), extent(random), extent(random), extent(random));
                packer.remove(rect);
                reference.remove(rect);
            } else if (what < 11) {
                packer.clear();
                reference.clear();
            } else {
                const vec2i size(extent(random), extent(random));
                ASSERT_EQ(packer.pack(size), reference.pack(size)) << "step " << step;
            }
            // Comparing after each step stops the test at the first difference, before it spreads
            // into later places.
            ASSERT_EQ(packer.bin().freeRects, reference.free) << "step " << step;
            ASSERT_EQ(packer.bin().usedRects, reference.used) << "step " << step;
        }
    }
}

// Long runs whose free lists reach hundreds of rectangles, so that whole
// blocks of them are skipped, and runs with free rectangles and sizes of
// zero or negative sides, which no block may hide.
TEST(TexturePacker, PacksExactlyAsTheReferenceOverLongAndDegenerateRuns) {
    struct Workload {
        const char* what;
        int side;
        int smallest;
        int largest;
        int steps;
        // Per hundred steps.
        int removals;
        int strayRemovals;
    };
    // With no removals the first workload only packs. The last one draws sides from -4 to 12, so
    // sizes and stray free rectangles can both be degenerate.
    const Workload workloads[] = {
        {"many small places", 512, 6, 16, 900, 0, 0},
        {"many small places, some given back", 512, 6, 16, 900, 4, 1},
        {"zero and negative sides", 64, -4, 12, 400, 6, 6},
    };
    // The workloads share one generator, so changing the steps or the order of one also changes
    // the random values of those after it.
    std::mt19937 random(2024);
    for (const Workload& w : workloads) {
        SCOPED_TRACE(w.what);
        engine::TexturePacker packer(vec2i(w.side, w.side));
        ReferencePacker reference(vec2i(w.side, w.side));
        std::uniform_int_distribution<int> extent(w.smallest, w.largest);
        // Stray rectangles may start left of or above the bin, or at its far edge.
        std::uniform_int_distribution<int> position(-4, w.side);
        std::uniform_int_distribution<int> action(0, 99);
        std::size_t longest = 0;
        for (int step = 0; step < w.steps; ++step) {
            const int what = action(random);
            if (what < w.removals && !reference.used.empty()) {
                const vec4i rect = reference.used[static_cast<std::size_t>(random()) % reference.used.size()];
                packer.remove(rect);
                reference.remove(rect);
            } else if (what < w.removals + w.strayRemovals) {
                const vec4i rect(position(random), position(random), extent(random), extent(random));
                packer.remove(rect);
                reference.remove(rect);
            } else {
                const vec2i size(extent(random), extent(random));
                ASSERT_EQ(packer.pack(size), reference.pack(size)) << "step " << step;
            }
            ASSERT_EQ(packer.bin().freeRects, reference.free) << "step " << step;
            ASSERT_EQ(packer.bin().usedRects, reference.used) << "step " << step;
            longest = std::max(longest, reference.free.size());
        }
        // Makes sure the free list really grew; a run with short lists would say little about
        // skipping blocks.
        EXPECT_GT(longest, 40u);
    }
}

}  // namespace
