#include "ombrel/core/param/binding_sampling.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace ombrel::keypoints {

namespace {

// The Catmull-Rom segment between p1 and p2. For floats the coefficients are
// formed in double precision from the single-precision keypoints.
float catmullRom(float p0, float p1, float p2, float p3, float t) {
    const double d0 = p0;
    const double d1 = p1;
    const double d2 = p2;
    const double d3 = p3;
    const auto a = static_cast<float>(0.5 * d3 + (-1.5 * d2 + (-0.5 * d0 + 1.5 * d1)));
    const auto b = static_cast<float>(-0.5 * d3 + ((d0 - 2.5 * d1) + 2.0 * d2));
    const auto c = static_cast<float>(-0.5 * d0 + 0.5 * d2);
    const float t2 = t * t;
    const float t3 = t2 * t;
    return ((t3 * a + t2 * b) + t * c) + p1;
}

Deformation catmullRom(const Deformation& p0, const Deformation& p1, const Deformation& p2,
                       const Deformation& p3, float t) {
    const Deformation a = p3 * 0.5f + (p2 * -1.5f + (p0 * -0.5f + p1 * 1.5f));
    const Deformation b = p3 * -0.5f + ((p0 - p1 * 2.5f) + p2 * 2.0f);
    const Deformation c = p0 * -0.5f + p2 * 0.5f;
    const float t2 = t * t;
    const float t3 = t2 * t;
    return ((a * t3 + b * t2) + c * t) + p1;
}

[[gnu::always_inline]] inline omath::vec2 catmullRom(const omath::vec2& p0, const omath::vec2& p1,
                                                     const omath::vec2& p2, const omath::vec2& p3, float t) {
    const omath::vec2 a = p3 * 0.5f + (p2 * -1.5f + (p0 * -0.5f + p1 * 1.5f));
    const omath::vec2 b = p3 * -0.5f + ((p0 - p1 * 2.5f) + p2 * 2.0f);
    const omath::vec2 c = p0 * -0.5f + p2 * 0.5f;
    const float t2 = t * t;
    const float t3 = t2 * t;
    return ((a * t3 + b * t2) + c * t) + p1;
}

// How a sample combines the keypoints it reads: one keypoint; a line or a
// curve along one axis; a square or a patch of curves over both.
enum class Shape { point, line, square, curve, patch };

// The keypoints one sample reads, in the order its formula takes them, and
// the offsets along the axes (for a line or a curve, `ox` runs along it).
// Made for every binding in every frame: only the first `count` cells are
// ever written or read.
template <class T>
struct Stencil {
    Shape shape = Shape::point;
    std::size_t count = 0;
    float ox = 0;
    float oy = 0;
    const T* cells[16];

    [[gnu::always_inline]] void add(const T* cell) noexcept { cells[count++] = cell; }
};

template <class T>
const T& emptyValue() {
    static const T empty = newEntry<T>();
    return empty;
}

// The cells of one keypoint row, so that no sample reads outside the grid:
// x and y are clamped into it, and an empty grid or row reads the empty value.
template <class T>
class GridRow {
  public:
    GridRow(const Grid<T>& values, std::size_t x) noexcept
        : row_(values.empty() ? nullptr : &values[std::min(x, values.size() - 1)]) {}
    [[gnu::always_inline]] const T* at(std::size_t y) const noexcept {
        if (row_ == nullptr || row_->empty()) return &emptyValue<T>();
        return &(*row_)[std::min(y, row_->size() - 1)];
    }

  private:
    const std::vector<T>* row_;
};

// Resolves the keypoints of a sample. An axis with a single point (or a
// one-axis parameter's axis 1) is constant along that axis in every mode.
template <class T>
[[gnu::always_inline]] inline Stencil<T> makeStencil(const Grid<T>& values, bool twoAxes,
                                                     InterpolateMode mode, omath::vec2u index,
                                                     omath::vec2 offset) {
    Stencil<T> s;
    const std::size_t ix = index.x();
    const std::size_t iy = twoAxes ? index.y() : 0;
    const std::size_t rows = values.size();
    const std::size_t columns = rows != 0 ? values[0].size() : 0;
    const bool alongX = rows >= 2;
    const bool alongY = twoAxes && columns >= 2;
    const auto step = [&](float threshold) {
        s.add(GridRow<T>(values, offset.x() >= threshold ? ix + 1 : ix)
                  .at(twoAxes && offset.y() >= threshold ? iy + 1 : iy));
    };
    switch (mode) {
        case InterpolateMode::nearest: step(0.5f); return s;
        case InterpolateMode::stepped: step(1); return s;
        case InterpolateMode::cubic: {
            // Neighbours clamped to the grid, never extrapolated.
            const std::size_t xs[] = {ix > 0 ? ix - 1 : 0, ix, ix + 1,
                                      rows != 0 ? std::min(ix + 2, rows - 1) : 0};
            std::size_t ys[4];
            for (std::size_t i = 0; i < 4; ++i) {
                const auto y = static_cast<std::ptrdiff_t>(iy) + static_cast<std::ptrdiff_t>(i) - 1;
                ys[i] = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
                    y, 0, static_cast<std::ptrdiff_t>(std::max<std::size_t>(columns, 1)) - 1));
            }
            if (alongX && alongY) {
                const GridRow<T> lines[] = {
                    {values, xs[0]}, {values, xs[1]}, {values, xs[2]}, {values, xs[3]}};
                for (const std::size_t y : ys) {
                    for (const GridRow<T>& line : lines) s.add(line.at(y));
                }
                s.shape = Shape::patch;
                s.ox = offset.x();
                s.oy = offset.y();
            } else if (alongX) {
                for (const std::size_t x : xs) s.add(GridRow<T>(values, x).at(iy));
                s.shape = Shape::curve;
                s.ox = offset.x();
            } else if (alongY) {
                const GridRow<T> line(values, ix);
                for (const std::size_t y : ys) s.add(line.at(y));
                s.shape = Shape::curve;
                s.ox = offset.y();
            } else {
                s.add(GridRow<T>(values, ix).at(iy));
            }
            return s;
        }
        case InterpolateMode::linear:
        case InterpolateMode::bezier:
        case InterpolateMode::count: break;
    }
    const GridRow<T> line(values, ix);
    if (alongX && alongY) {
        const GridRow<T> next(values, ix + 1);
        s.add(line.at(iy));
        s.add(line.at(iy + 1));
        s.add(next.at(iy));
        s.add(next.at(iy + 1));
        s.shape = Shape::square;
        s.ox = offset.x();
        s.oy = offset.y();
    } else if (alongX) {
        s.add(line.at(iy));
        s.add(GridRow<T>(values, ix + 1).at(iy));
        s.shape = Shape::line;
        s.ox = offset.x();
    } else if (alongY) {
        s.add(line.at(iy));
        s.add(line.at(iy + 1));
        s.shape = Shape::line;
        s.ox = offset.y();
    } else {
        s.add(line.at(iy));
    }
    return s;
}

// The formula of each shape over values of type E (a keypoint value, or one
// offset of a deformation), `at(k)` giving the k-th keypoint's value. Linear
// runs along axis 1 first, cubic along axis 0 first.
template <Shape S, class E, class At>
[[gnu::always_inline]] inline E combine(At at, float ox, float oy) {
    if constexpr (S == Shape::point) {
        return at(0);
    } else if constexpr (S == Shape::line) {
        return lerp<E>(at(0), at(1), ox);
    } else if constexpr (S == Shape::square) {
        return lerp<E>(lerp<E>(at(0), at(1), oy), lerp<E>(at(2), at(3), oy), ox);
    } else if constexpr (S == Shape::curve) {
        return catmullRom(at(0), at(1), at(2), at(3), ox);
    } else {
        return catmullRom(
            catmullRom(at(0), at(1), at(2), at(3), ox), catmullRom(at(4), at(5), at(6), at(7), ox),
            catmullRom(at(8), at(9), at(10), at(11), ox), catmullRom(at(12), at(13), at(14), at(15), ox), oy);
    }
}

// Adds the shape's blend of the keypoints' offsets to every offset of
// `out`, in one pass: the same arithmetic as forming the blend and adding
// it, offset by offset, without the blend ever being stored.
template <Shape S>
[[gnu::always_inline]] inline void addBlend(omath::vec2* out, const omath::vec2* const* cells, std::size_t n,
                                            float ox, float oy) {
    for (std::size_t i = 0; i < n; ++i) {
        // The callers fill a cell for every keypoint the shape reads.
        const omath::vec2 blend =
            // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
            combine<S, omath::vec2>([cells, i](std::size_t k) { return cells[k][i]; }, ox, oy);
        out[i].x() += blend.x();
        out[i].y() += blend.y();
    }
}

template <class Visit>
[[gnu::always_inline]] inline void dispatch(Shape shape, const Visit& visit) {
    switch (shape) {
        case Shape::point: visit(std::integral_constant<Shape, Shape::point>{}); break;
        case Shape::line: visit(std::integral_constant<Shape, Shape::line>{}); break;
        case Shape::square: visit(std::integral_constant<Shape, Shape::square>{}); break;
        case Shape::curve: visit(std::integral_constant<Shape, Shape::curve>{}); break;
        case Shape::patch: visit(std::integral_constant<Shape, Shape::patch>{}); break;
    }
}

// The keypoints of a linear sample that lies inside the grid, as every frame
// of a running puppet has it: two along axis 0 (one axis) or four (two
// axes), in the stencil's order; 0 for anything the stencil's clamps decide.
template <class T>
[[gnu::always_inline]] inline std::size_t linearCells(const Grid<T>& values, bool twoAxes,
                                                      InterpolateMode mode, omath::vec2u index,
                                                      const T* (&cells)[4]) noexcept {
    if (mode != InterpolateMode::linear && mode != InterpolateMode::bezier && mode != InterpolateMode::count)
        return 0;
    const std::size_t ix = index.x();
    if (ix + 1 >= values.size()) return 0;
    const std::vector<T>& line = values[ix];
    const std::vector<T>& next = values[ix + 1];
    if (!twoAxes) {
        if (line.empty() || next.empty()) return 0;
        cells[0] = &line[0];
        cells[1] = &next[0];
        return 2;
    }
    const std::size_t iy = index.y();
    if (values[0].size() < 2 || iy + 1 >= line.size() || iy + 1 >= next.size()) return 0;
    cells[0] = &line[iy];
    cells[1] = &line[iy + 1];
    cells[2] = &next[iy];
    cells[3] = &next[iy + 1];
    return 4;
}

}  // namespace

template <class T>
void sampleInto(const Grid<T>& values, bool twoAxes, InterpolateMode mode, omath::vec2u index,
                omath::vec2 offset, T& out) {
    if constexpr (std::is_same_v<T, float>) {
        const float* cells[4];
        if (const std::size_t count = linearCells(values, twoAxes, mode, index, cells); count != 0) {
            const auto at = [&cells](std::size_t k) { return *cells[k]; };
            out = count == 2 ? combine<Shape::line, float>(at, offset.x(), offset.y())
                             : combine<Shape::square, float>(at, offset.x(), offset.y());
            return;
        }
    }
    const Stencil<T> stencil = makeStencil(values, twoAxes, mode, index, offset);
    const auto whole = [&stencil](std::size_t k) -> const T& { return *stencil.cells[k]; };
    if constexpr (std::is_same_v<T, Deformation>) {
        // Keypoints of one length (every keypoint of a loaded drawable's
        // binding) are combined offset by offset in one pass into `out`.
        const std::size_t n = stencil.cells[0]->offsets.size();
        const bool even = std::all_of(stencil.cells, stencil.cells + stencil.count,
                                      [n](const Deformation* d) { return d->offsets.size() == n; });
        if (even) {
            out.offsets.resize(n);
            dispatch(stencil.shape, [&](auto shape) {
                for (std::size_t i = 0; i < n; ++i) {
                    out.offsets[i] = combine<shape.value, omath::vec2>(
                        [&stencil, i](std::size_t k) { return stencil.cells[k]->offsets[i]; }, stencil.ox,
                        stencil.oy);
                }
            });
            return;
        }
    }
    dispatch(stencil.shape,
             [&](auto shape) { out = combine<shape.value, T>(whole, stencil.ox, stencil.oy); });
}

bool addSampleTo(const Grid<Deformation>& values, bool twoAxes, InterpolateMode mode, omath::vec2u index,
                 omath::vec2 offset, std::vector<omath::vec2>& out) {
    const Deformation* corners[4];
    if (const std::size_t count = linearCells(values, twoAxes, mode, index, corners); count != 0) {
        const std::size_t n = out.size();
        const omath::vec2* cells[4];
        for (std::size_t k = 0; k < count; ++k) {
            if (corners[k]->offsets.size() != n) return false;
            cells[k] = corners[k]->offsets.data();
        }
        if (count == 2) {
            addBlend<Shape::line>(out.data(), cells, n, offset.x(), offset.y());
        } else {
            addBlend<Shape::square>(out.data(), cells, n, offset.x(), offset.y());
        }
        return true;
    }
    const Stencil<Deformation> stencil = makeStencil(values, twoAxes, mode, index, offset);
    const omath::vec2* cells[16];
    for (std::size_t k = 0; k < stencil.count; ++k) {
        if (stencil.cells[k]->offsets.size() != out.size()) return false;
        cells[k] = stencil.cells[k]->offsets.data();
    }
    dispatch(stencil.shape, [&](auto shape) {
        addBlend<shape.value>(out.data(), cells, out.size(), stencil.ox, stencil.oy);
    });
    return true;
}

template void sampleInto(const Grid<float>&, bool, InterpolateMode, omath::vec2u, omath::vec2, float&);
template void sampleInto(const Grid<Deformation>&, bool, InterpolateMode, omath::vec2u, omath::vec2,
                         Deformation&);

}  // namespace ombrel::keypoints
