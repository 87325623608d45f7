/*
 * Fills the unset entries in rounds, each reading only keypoints that were valid when it began.
 * Results gather in an accepted list and become valid at the start of the next round, so one
 * estimate is not the basis for a neighbour's within a round. Line interpolation is tried first,
 * cell completion only if that accepted nothing, extrapolation last. The two passes over the lines
 * share the touched and distance grids, through which the second finds and blends the estimates of
 * the first.
 */
#include "ombrel/core/param/keypoint_filler.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "ombrel/error.hpp"

namespace ombrel::keypoints {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Holds references to the grid and the axis positions, so it must not outlive them; the set flags
// are copied into valid_ and the caller's stay as they were. Both `values` and `isSet` must span
// p0.size() by p1.size(), since the indexing is unchecked.
template <class T>
class KeypointFiller {
  public:
    KeypointFiller(Grid<T>& values, const KeypointFlags& isSet, const std::vector<float>& p0,
                   const std::vector<float>& p1)
        : v_(values), p0_(p0), p1_(p1), x_(p0.size()), y_(p1.size()) {
        valid_.assign(x_, std::vector<char>(y_, 0));
        for (std::size_t x = 0; x < x_; ++x) {
            for (std::size_t y = 0; y < y_; ++y) {
                if (isSet[x][y]) {
                    valid_[x][y] = 1;
                    ++validCount_;
                }
            }
        }
    }

    // False when no keypoint is set (nothing to fill from).
    bool run() {
        if (validCount_ == 0) return false;
        // Read only where the first extrapolation pass of the same round has written, so the NaN
        // start value does not reach a blend.
        distance_.assign(x_, std::vector<float>(y_, nan));
        const std::size_t total = x_ * y_;
        while (true) {
            // Neighbouring cells may accept the same corner twice, so only a flag that was still
            // clear raises validCount_; counting duplicates would end the loop before the grid is
            // full.
            for (const omath::vec2u k : accepted_) {
                char& flag = valid_[k.x()][k.y()];
                if (!flag) ++validCount_;
                flag = 1;
            }
            accepted_.clear();
            if (validCount_ == total) break;
            touched_.assign(x_, std::vector<char>(y_, 0));
            interpolate(true);
            interpolate(false);
            if (!accepted_.empty()) continue;
            fillCells();
            if (!accepted_.empty()) continue;
            extrapolate(true);
            extrapolate(false);
            if (accepted_.empty()) break;
        }
        if (validCount_ != total) throw Error("Interpolation failed to complete");
        return true;
    }

  private:
    // A line of constant x runs along axis 1; one of constant y along axis 0.
    struct Line {
        bool constantX;
        std::size_t fixed;
        const std::vector<float>& positions;
        omath::vec2u at(std::size_t i) const {
            return constantX ? omath::vec2u(static_cast<std::uint32_t>(fixed), static_cast<std::uint32_t>(i))
                             : omath::vec2u(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(fixed));
        }
        std::size_t size() const { return positions.size(); }
    };

    template <class Visit>
    void forEachLine(bool constantX, Visit visit) {
        const std::size_t count = constantX ? x_ : y_;
        for (std::size_t fixed = 0; fixed < count; ++fixed) {
            visit(Line{constantX, fixed, constantX ? p1_ : p0_});
        }
    }

    T& value(omath::vec2u k) { return v_[k.x()][k.y()]; }
    bool valid(omath::vec2u k) const { return valid_[k.x()][k.y()] != 0; }

    void write(omath::vec2u k, T written, float distance) {
        value(k) = std::move(written);
        distance_[k.x()][k.y()] = distance;
        touched_[k.x()][k.y()] = 1;
        accepted_.push_back(k);
    }

    // The second sub-pass of a line pass: a keypoint the first one wrote too
    // is blended; once one is met, only such keypoints are kept.
    bool keepsOnlyBlends(omath::vec2u k) {
        if (!touched_[k.x()][k.y()]) return false;
        if (!blendMet_) {
            // First-pass estimates that were not blended drop out here. Their values stay in the
            // grid but remain invalid, so a later round computes them afresh, with the blended
            // keypoints now among its possible sources.
            accepted_.clear();
            blendMet_ = true;
        }
        return true;
    }

    // Fills each gap between two valid keypoints of a line; the open ends are left to extrapolate.
    // With positions 0, 0.25 and 1 and values 2, unset and 6, t is 0.25 and the estimate 2·0.75 +
    // 6·0.25 = 3. If the crossing line gives 5, the second pass stores the mean, 4.
    void interpolate(bool first) {
        blendMet_ = false;
        forEachLine(first, [&](const Line& line) {
            const std::size_t n = line.size();
            std::size_t i = 0;
            while (i < n && !valid(line.at(i))) ++i;
            if (i == n) return;
            while (true) {
                std::size_t a = i;
                while (a + 1 < n && valid(line.at(a + 1))) ++a;
                std::size_t b = a + 1;
                while (b < n && !valid(line.at(b))) ++b;
                if (b >= n) return;
                const std::vector<float>& p = line.positions;
                for (std::size_t j = a + 1; j < b; ++j) {
                    const float t = (p[j] - p[a]) / (p[b] - p[a]);
                    T w = lerp(value(line.at(a)), value(line.at(b)), t);
                    const omath::vec2u k = line.at(j);
                    if (first) {
                        write(k, std::move(w), 0);
                    } else if (keepsOnlyBlends(k)) {
                        write(k, times(value(k) + w, 0.5f), 0);
                    } else if (!blendMet_) {
                        write(k, std::move(w), 0);
                    }
                }
                i = b;
            }
        });
    }

    void fillCells() {
        if (x_ < 2 || y_ < 2) return;
        for (std::uint32_t x = 0; x + 1 < x_; ++x) {
            for (std::uint32_t y = 0; y + 1 < y_; ++y) {
                const omath::vec2u c00(x, y), c10(x + 1, y), c01(x, y + 1), c11(x + 1, y + 1);
                const int invalid = !valid(c00) + !valid(c10) + !valid(c01) + !valid(c11);
                if (invalid != 1) continue;
                // The missing corner, its diagonal base, and the neighbours
                // differing from the base in x and in y, in the order tested.
                struct Corner {
                    omath::vec2u missing, base, nx, ny;
                };
                const Corner corners[] = {
                    {c11, c00, c10, c01}, {c01, c10, c00, c11}, {c10, c01, c11, c00}, {c00, c11, c01, c10}};
                const Corner& corner = *std::find_if(std::begin(corners), std::end(corners),
                                                     [this](const Corner& c) { return !valid(c.missing); });
                const T& b = value(corner.base);
                // Adds the base's change in x and its change in y: base 1, nx 3 and ny 4 give 1 +
                // 2 + 3 = 6. Validity waits for the next round, so this corner does not complete a
                // neighbouring cell yet; one shared by several such cells keeps the last value.
                value(corner.missing) = (b + (value(corner.nx) - b)) + (value(corner.ny) - b);
                accepted_.push_back(corner.missing);
            }
        }
    }

    void extrapolate(bool first) {
        blendMet_ = false;
        forEachLine(first, [&](const Line& line) {
            const std::size_t n = line.size();
            std::size_t f = 0;
            while (f < n && !valid(line.at(f))) ++f;
            if (f == n) return;
            // Needs no lower bound: f is valid, so the search stops there at the latest.
            std::size_t l = n - 1;
            while (!valid(line.at(l))) --l;
            const std::vector<float>& p = line.positions;
            for (std::size_t i = 0; i < n; ++i) {
                if (i >= f && i <= l) continue;
                const std::size_t s = i < f ? f : l;
                const float d = std::fabs(p[i] - p[s]);
                const omath::vec2u k = line.at(i);
                const T& source = value(line.at(s));
                if (first) {
                    write(k, source, d);
                } else if (keepsOnlyBlends(k)) {
                    const float c = distance_[k.x()][k.y()];
                    // Equals d² / (c² + d²), so the nearer source counts more: with the first
                    // pass's source at c = 1 and this one at d = 2 it is 2 / (0.5 + 2) = 0.8 for
                    // the earlier estimate, leaving 0.2 for this source.
                    const float weight = d / ((c * c) / d + d);
                    write(k, times(source, 1 - weight) + times(value(k), weight), 0);
                } else if (!blendMet_) {
                    write(k, source, d);
                }
            }
        });
    }

    Grid<T>& v_;
    const std::vector<float>& p0_;
    const std::vector<float>& p1_;
    std::size_t x_;
    std::size_t y_;
    std::vector<std::vector<char>> valid_;
    std::size_t validCount_ = 0;
    std::vector<std::vector<char>> touched_;
    std::vector<std::vector<float>> distance_;
    std::vector<omath::vec2u> accepted_;
    bool blendMet_ = false;
};

}  // namespace

template <class T>
bool fillUnset(Grid<T>& values, const KeypointFlags& isSet, const std::vector<float>& p0,
               const std::vector<float>& p1) {
    KeypointFiller<T> filler(values, isSet, p0, p1);
    return filler.run();
}

// The header declares these two instantiations extern, so they must exist here; another entry type
// needs a line in both places.
template bool fillUnset(Grid<float>&, const KeypointFlags&, const std::vector<float>&,
                        const std::vector<float>&);
template bool fillUnset(Grid<Deformation>&, const KeypointFlags&, const std::vector<float>&,
                        const std::vector<float>&);

}  // namespace ombrel::keypoints
