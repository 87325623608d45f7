#include "engine/render/texture/packer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using engine::TexturePacker;
using omath::vec2i;
using omath::vec4i;
using Rects = std::vector<vec4i>;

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
    const Case cases[] = {
        {"exact fit", vec2i(100, 100), {vec2i(100, 100)}, {vec4i(0, 0, 100, 100)}, {}},
        {"side by side",
         vec2i(8, 8),
         {vec2i(4, 8), vec2i(4, 8)},
         {vec4i(0, 0, 4, 8), vec4i(4, 0, 4, 8)},
         {}},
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
    EXPECT_EQ(packer.bin().usedRects, (Rects{second, miss}));
    EXPECT_EQ(packer.pack(vec2i(8, 4)), first);
    // A rectangle that was never handed out still becomes free space.
    packer.remove(vec4i(0, 0, 1, 1));
    EXPECT_EQ(packer.bin().freeRects.back(), vec4i(0, 0, 1, 1));

    packer.clear();
    EXPECT_EQ(packer.bin().usedRects, Rects{});
    EXPECT_EQ(packer.bin().freeRects, Rects{vec4i(0, 0, 8, 8)});
    EXPECT_EQ(packer.pack(vec2i(8, 8)), vec4i(0, 0, 8, 8));
}

bool overlap(const vec4i& a, const vec4i& b) {
    return a.x() < b.x() + b.z() && b.x() < a.x() + a.z() && a.y() < b.y() + b.w() &&
           b.y() < a.y() + a.w();
}

// Many random sizes: every place lies in the bin and no two overlap.
TEST(TexturePacker, PlacesNeverOverlap) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> side(1, 40);
    TexturePacker packer(vec2i(256, 256));
    Rects placed;
    for (int i = 0; i < 400; ++i) {
        const vec2i size(side(random), side(random));
        const vec4i place = packer.pack(size);
        if (place == miss) continue;
        EXPECT_EQ(vec2i(place.z(), place.w()), size);
        EXPECT_GE(place.x(), 0);
        EXPECT_GE(place.y(), 0);
        EXPECT_LE(place.x() + place.z(), 256);
        EXPECT_LE(place.y() + place.w(), 256);
        for (const vec4i& other : placed)
            ASSERT_FALSE(overlap(place, other)) << place << " and " << other;
        placed.push_back(place);
    }
    EXPECT_GT(placed.size(), 50u);
}

}  // namespace
