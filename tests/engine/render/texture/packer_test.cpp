#include "engine/render/texture/packer.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using omath::vec2i;
using omath::vec4i;

// The packer as first written: best short side fit, split, and a prune that
// compares every pair of free rectangles and removes one at a time.
class ReferencePacker {
public:
    explicit ReferencePacker(vec2i size) : size_(size) { clear(); }

    void clear() {
        used.clear();
        free.assign(1, vec4i(0, 0, size_.x(), size_.y()));
    }

    vec4i pack(vec2i size) {
        vec4i best(0, 0, 0, 0);
        int bestShort = INT_MAX;
        int bestLong = INT_MAX;
        for (const vec4i& f : free) {
            if (f.z() < size.x() || f.w() < size.y()) continue;
            const int dx = std::abs(f.z() - size.x());
            const int dy = std::abs(f.w() - size.y());
            if (std::min(dx, dy) < bestShort ||
                (std::min(dx, dy) == bestShort && std::max(dx, dy) < bestLong)) {
                best = vec4i(f.x(), f.y(), size.x(), size.y());
                bestShort = std::min(dx, dy);
                bestLong = std::max(dx, dy);
            }
        }
        std::size_t count = free.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (split(free[i], best)) {
                free.erase(free.begin() + static_cast<std::ptrdiff_t>(i--));
                --count;
            }
        }
        for (std::size_t i = 0; i < free.size(); ++i) {
            for (std::size_t j = i + 1; j < free.size(); ++j) {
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
    static bool contains(const vec4i& a, const vec4i& b) {
        return b.x() >= a.x() && b.y() >= a.y() && b.x() + b.z() <= a.x() + a.z() &&
               b.y() + b.w() <= a.y() + a.w();
    }

    bool split(vec4i f, const vec4i& p) {
        if (f.x() >= p.x() + p.z() || p.x() >= f.x() + f.z() || f.y() >= p.y() + p.w() ||
            p.y() >= f.y() + f.w()) {
            return false;
        }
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
            const int what = action(random);
            if (what < 8 && !reference.used.empty()) {
                const vec4i rect = reference.used[static_cast<std::size_t>(random()) %
                                                  reference.used.size()];
                packer.remove(rect);
                reference.remove(rect);
            } else if (what < 10) {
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
            ASSERT_EQ(packer.bin().freeRects, reference.free) << "step " << step;
            ASSERT_EQ(packer.bin().usedRects, reference.used) << "step " << step;
        }
    }
}

}  // namespace
