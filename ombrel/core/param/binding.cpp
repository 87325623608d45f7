#include "ombrel/core/param/binding.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/core/puppet.hpp"

namespace ombrel {

namespace {

template <class T>
using Grid = std::vector<std::vector<T>>;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// What a new grid entry holds before anything gives it a value.
template <class T>
T newEntry() {
    if constexpr (std::is_same_v<T, float>) {
        return nan;
    } else {
        return T{};
    }
}

inline float times(float v, float s) { return v * s; }
inline Deformation times(const Deformation& d, float s) { return d * s; }
inline omath::vec2 times(const omath::vec2& v, float s) { return v * s; }

// (1 - t)·a + b·t, (1 - t) formed first. Inlined into the per-vertex loops.
template <class T>
[[gnu::always_inline]] inline T lerp(const T& a, const T& b, float t) {
    return times(a, 1 - t) + times(b, t);
}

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
[[gnu::always_inline]] inline Stencil<T> makeStencil(const Grid<T>& values, bool twoAxes, InterpolateMode mode,
                                                     omath::vec2u index, omath::vec2 offset) {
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
            const std::size_t xs[] = {ix > 0 ? ix - 1 : 0, ix, ix + 1, rows != 0 ? std::min(ix + 2, rows - 1) : 0};
            std::size_t ys[4];
            for (std::size_t i = 0; i < 4; ++i) {
                const auto y = static_cast<std::ptrdiff_t>(iy) + static_cast<std::ptrdiff_t>(i) - 1;
                ys[i] = static_cast<std::size_t>(
                    std::clamp<std::ptrdiff_t>(y, 0, static_cast<std::ptrdiff_t>(std::max<std::size_t>(columns, 1)) - 1));
            }
            if (alongX && alongY) {
                const GridRow<T> lines[] = {{values, xs[0]}, {values, xs[1]}, {values, xs[2]}, {values, xs[3]}};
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
        return catmullRom(catmullRom(at(0), at(1), at(2), at(3), ox), catmullRom(at(4), at(5), at(6), at(7), ox),
                          catmullRom(at(8), at(9), at(10), at(11), ox),
                          catmullRom(at(12), at(13), at(14), at(15), ox), oy);
    }
}

// Adds the shape's blend of the keypoints' offsets to every offset of
// `out`, in one pass: the same arithmetic as forming the blend and adding
// it, offset by offset, without the blend ever being stored.
template <Shape S>
[[gnu::always_inline]] inline void addBlend(omath::vec2* out, const omath::vec2* const* cells, std::size_t n,
                                            float ox, float oy) {
    for (std::size_t i = 0; i < n; ++i) {
        const omath::vec2 blend =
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
[[gnu::always_inline]] inline std::size_t linearCells(const Grid<T>& values, bool twoAxes, InterpolateMode mode,
                                                      omath::vec2u index, const T* (&cells)[4]) noexcept {
    if (mode != InterpolateMode::linear && mode != InterpolateMode::bezier && mode != InterpolateMode::count) return 0;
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

float fastFloat(json::Value element, bool& ok) {
    double number = 0;
    if (element.asDouble(number)) {
        ok = true;
        return static_cast<float>(number);
    }
    float value = 0;
    ok = json::readFloat(element, value);
    return value;
}

// Names the keypoint in load errors.
struct KeypointContext {
    const Parameter& parameter;
    std::string_view targetName;
    std::uint32_t nodeUuid;

    [[noreturn]] void fail(std::size_t x, std::size_t y, std::string_view what) const {
        throw json::Error(platform::format(
            "Parameter \"%s\": the keypoint [%s][%s] of its \"%s\" binding of node %s %s",
            parameter.name, x, y, targetName, nodeUuid, what));
    }
};

float readKeypoint(json::Value element, float*, const KeypointContext& context, std::size_t x, std::size_t y) {
    bool ok = false;
    const float value = fastFloat(element, ok);
    if (!ok) context.fail(x, y, "is not a number");
    return value;
}

// Offsets follow the vec2 form: the first two elements, each when it reads
// as a number; what is missing stays 0.
Deformation readKeypoint(json::Value element, Deformation*, const KeypointContext& context, std::size_t x,
                         std::size_t y) {
    Deformation d;
    if (json::appendPairArrays(element, d.offsets)) return d;
    if (!element.isArray()) context.fail(x, y, "is not an array of offsets");
    const json::Array offsets = element.elements();
    d.offsets.reserve(offsets.sizeHint());
    for (const json::Value offset : offsets) {
        omath::vec2 v(0, 0);
        std::size_t i = 0;
        for (const json::Value component : offset.elements()) {
            if (i == 2) break;
            bool ok = false;
            const float c = fastFloat(component, ok);
            if (ok) v[i] = c;
            ++i;
        }
        d.offsets.push_back(v);
    }
    return d;
}

bool readKeypoint(json::Value element, bool*, const KeypointContext& context, std::size_t x, std::size_t y) {
    bool value = false;
    if (!element.asBool(value)) context.fail(x, y, "is not true or false");
    return value;
}

// An array of arrays into a grid; a row that is not an array reads as empty.
template <class T>
void readGrid(json::Value value, Grid<T>& out, const KeypointContext& context) {
    if (!value.isArray()) return;
    const json::Array rows = value.elements();
    out.clear();
    out.reserve(rows.sizeHint());
    for (const json::Value row : rows) {
        std::vector<T>& cells = out.emplace_back();
        const json::Array elements = row.elements();
        cells.reserve(elements.sizeHint());
        for (const json::Value element : elements) {
            cells.push_back(readKeypoint(element, static_cast<T*>(nullptr), context, out.size() - 1,
                                         cells.size()));
        }
    }
}

void writeKeypoint(json::Writer& writer, float value) { writer.number(value); }

void writeKeypoint(json::Writer& writer, const Deformation& value) {
    writer.beginArray();
    for (const omath::vec2& offset : value.offsets) writer.vec(offset);
    writer.endArray();
}

void writeKeypoint(json::Writer& writer, bool value) { writer.boolean(value); }

template <class Rows>
void writeGrid(json::Writer& writer, const Rows& rows) {
    writer.beginArray();
    for (const auto& row : rows) {
        writer.beginArray();
        for (const auto& cell : row) writeKeypoint(writer, cell);
        writer.endArray();
    }
    writer.endArray();
}

// Fills the unset keypoints of a grid from the set ones: interpolation
// between valid keypoints along lines, then cells with three valid corners,
// then extrapolation from the ends of lines, one kind per iteration, until
// every keypoint is valid.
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
        distance_.assign(x_, std::vector<float>(y_, nan));
        const std::size_t total = x_ * y_;
        while (true) {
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
            accepted_.clear();
            blendMet_ = true;
        }
        return true;
    }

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
                const Corner& corner =
                    *std::find_if(std::begin(corners), std::end(corners),
                                  [this](const Corner& c) { return !valid(c.missing); });
                const T& b = value(corner.base);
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

[[noreturn]] void refuseAxis(int axis) {
    throw Error(platform::format("A keypoint is scaled or mirrored along axis 0, 1 or -1, not %s", axis));
}

}  // namespace

ParameterBinding::~ParameterBinding() = default;

void ParameterBinding::linkAfterLoad(Puppet& puppet) {
    targetNode_ = puppet.findNode(nodeUuid_);
    targetChanged();
}

void ParameterBinding::setTarget(Node* node, std::string name) {
    targetNode_ = node;
    targetName_ = std::move(name);
    targetChanged();
}

bool ParameterBinding::isSetAt(omath::vec2u point) const {
    if (point.x() >= isSet_.size() || point.y() >= isSet_[point.x()].size()) {
        throw Error(platform::format("The \"%s\" binding of parameter \"%s\" has no keypoint %s",
                                     targetName_, parameter_->name, omath::vecToString(point)));
    }
    return isSet_[point.x()][point.y()];
}

std::uint32_t ParameterBinding::setCount() const {
    std::uint32_t count = 0;
    for (const auto& row : isSet_) {
        count += static_cast<std::uint32_t>(std::count(row.begin(), row.end(), true));
    }
    return count;
}

template <class T>
void ParameterBindingImpl<T>::checkPoint(omath::vec2u point) const {
    const std::size_t x = point.x();
    const std::size_t y = point.y();
    if (x >= values_.size() || y >= values_[x].size() || x >= isSet_.size() || y >= isSet_[x].size()) {
        throw Error(platform::format("The \"%s\" binding of parameter \"%s\" has no keypoint %s",
                                     targetName(), parameter().name, omath::vecToString(point)));
    }
}

template <class T>
T& ParameterBindingImpl<T>::valueAt(omath::vec2u point) {
    checkPoint(point);
    return values_[point.x()][point.y()];
}

template <class T>
const T& ParameterBindingImpl<T>::valueAt(omath::vec2u point) const {
    checkPoint(point);
    return values_[point.x()][point.y()];
}

template <class T>
void ParameterBindingImpl<T>::sampleInto(InterpolateMode mode, omath::vec2u index, omath::vec2 offset,
                                         T& out) const {
    if constexpr (std::is_same_v<T, float>) {
        const float* cells[4];
        if (const std::size_t count = linearCells(values_, parameter().isVec2, mode, index, cells); count != 0) {
            const auto at = [&cells](std::size_t k) { return *cells[k]; };
            out = count == 2 ? combine<Shape::line, float>(at, offset.x(), offset.y())
                             : combine<Shape::square, float>(at, offset.x(), offset.y());
            return;
        }
    }
    const Stencil<T> stencil = makeStencil(values_, parameter().isVec2, mode, index, offset);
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

template <class T>
bool ParameterBindingImpl<T>::addSampleTo(std::vector<omath::vec2>& out, omath::vec2u index,
                                          omath::vec2 offset) const {
    if constexpr (std::is_same_v<T, Deformation>) {
        const bool twoAxes = parameter().isVec2;
        const InterpolateMode mode = interpolateMode();
        const Deformation* corners[4];
        if (const std::size_t count = linearCells(values_, twoAxes, mode, index, corners); count != 0) {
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
        const Stencil<T> stencil = makeStencil(values_, twoAxes, mode, index, offset);
        const omath::vec2* cells[16];
        for (std::size_t k = 0; k < stencil.count; ++k) {
            if (stencil.cells[k]->offsets.size() != out.size()) return false;
            cells[k] = stencil.cells[k]->offsets.data();
        }
        dispatch(stencil.shape, [&](auto shape) {
            addBlend<shape.value>(out.data(), cells, out.size(), stencil.ox, stencil.oy);
        });
        return true;
    } else {
        static_cast<void>(out);
        static_cast<void>(index);
        static_cast<void>(offset);
        return false;
    }
}

template <class T>
T ParameterBindingImpl<T>::sampled(InterpolateMode mode, omath::vec2u index, omath::vec2 offset) const {
    T out = newEntry<T>();
    sampleInto(mode, index, offset, out);
    return out;
}

template <class T>
T ParameterBindingImpl<T>::sample(omath::vec2u index, omath::vec2 offset) const {
    return sampled(interpolateMode(), index, offset);
}

template <class T>
T ParameterBindingImpl<T>::sampleNearest(omath::vec2u index, omath::vec2 offset) const {
    return sampled(InterpolateMode::nearest, index, offset);
}

template <class T>
T ParameterBindingImpl<T>::sampleStepped(omath::vec2u index, omath::vec2 offset) const {
    return sampled(InterpolateMode::stepped, index, offset);
}

template <class T>
T ParameterBindingImpl<T>::sampleLinear(omath::vec2u index, omath::vec2 offset) const {
    return sampled(InterpolateMode::linear, index, offset);
}

template <class T>
T ParameterBindingImpl<T>::sampleCubic(omath::vec2u index, omath::vec2 offset) const {
    return sampled(InterpolateMode::cubic, index, offset);
}

template <class T>
void ParameterBindingImpl<T>::applyAt(omath::vec2u index, omath::vec2 offset) {
    if (values_.empty() || values_[0].empty()) return;
    sampleInto(interpolateMode(), index, offset, sampled_);
    applyToTarget(sampled_);
}

template <class T>
void ParameterBindingImpl<T>::clear() {
    const std::size_t rows = parameter().axisPointCount(0);
    const std::size_t columns = parameter().axisPointCount(1);
    values_.resize(rows);
    for (std::vector<T>& row : values_) row.resize(columns, newEntry<T>());
    isSet_.assign(rows, std::vector<bool>(columns, false));
    for (std::vector<T>& row : values_) {
        for (T& entry : row) clearValue(entry);
    }
}

template <class T>
void ParameterBindingImpl<T>::fillUnsetKeypoints() {
    const Parameter& owner = parameter();
    const std::size_t rows = owner.axisPointCount(0);
    const std::size_t columns = owner.axisPointCount(1);
    const auto shaped = [&](const auto& grid) {
        return grid.size() == rows &&
               std::all_of(grid.begin(), grid.end(), [&](const auto& row) { return row.size() == columns; });
    };
    if (!shaped(values_) || !shaped(isSet_)) {
        throw Error(platform::format(
            "The \"%s\" binding of parameter \"%s\" does not have the parameter's %s by %s keypoints",
            targetName(), owner.name, rows, columns));
    }
    KeypointFiller<T> filler(values_, isSet_, owner.axisPoints(0), owner.axisPoints(1));
    if (!filler.run()) clear();
}

template <class T>
void ParameterBindingImpl<T>::setValueAt(omath::vec2u point, T newValue) {
    checkPoint(point);
    values_[point.x()][point.y()] = std::move(newValue);
    isSet_[point.x()][point.y()] = true;
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::markSet(omath::vec2u point) {
    checkPoint(point);
    isSet_[point.x()][point.y()] = true;
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::unsetKeypoint(omath::vec2u point) {
    checkPoint(point);
    clearValue(values_[point.x()][point.y()]);
    isSet_[point.x()][point.y()] = false;
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::resetKeypoint(omath::vec2u point) {
    checkPoint(point);
    clearValue(values_[point.x()][point.y()]);
    isSet_[point.x()][point.y()] = true;
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::scaleKeypoint(omath::vec2u point, int axis, float scale) {
    static_cast<void>(axis);
    setValueAt(point, times(valueAt(point), scale));
}

template <class T>
void ParameterBindingImpl<T>::mirrorKeypoint(omath::vec2u point, int axis) {
    if (axis < -1 || axis > 1) refuseAxis(axis);
    checkPoint(point);
    omath::vec2 q = parameter().keypointValue(point);
    if (axis != 1) q.x() = 1 - q.x();
    if (axis != 0) q.y() = 1 - q.y();
    const AxisPosition position = parameter().findSurroundingAxisPoints(q);
    setValueAt(point, sample(position.index, position.offset));
    scaleKeypoint(point, axis, -1);
}

template <class T>
void ParameterBindingImpl<T>::copyKeypointTo(omath::vec2u source, ParameterBinding& other,
                                             omath::vec2u destination) {
    auto* target = dynamic_cast<ParameterBindingImpl<T>*>(&other);
    if (target == nullptr) {
        throw Error(platform::format("The \"%s\" binding cannot copy a keypoint to a \"%s\" binding",
                                     targetName(), other.targetName()));
    }
    checkPoint(source);
    if (!isSet_[source.x()][source.y()]) {
        target->unsetKeypoint(destination);
    } else {
        target->setValueAt(destination, values_[source.x()][source.y()]);
    }
}

template <class T>
void ParameterBindingImpl<T>::swapKeypointWith(omath::vec2u source, ParameterBinding& other,
                                               omath::vec2u destination) {
    auto* target = dynamic_cast<ParameterBindingImpl<T>*>(&other);
    if (target == nullptr) {
        throw Error(platform::format("The \"%s\" binding cannot swap a keypoint with a \"%s\" binding",
                                     targetName(), other.targetName()));
    }
    checkPoint(source);
    target->checkPoint(destination);
    std::swap(values_[source.x()][source.y()], target->values_[destination.x()][destination.y()]);
    const bool mine = isSet_[source.x()][source.y()];
    isSet_[source.x()][source.y()] = target->isSet_[destination.x()][destination.y()];
    target->isSet_[destination.x()][destination.y()] = mine;
    fillUnsetKeypoints();
    target->fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::reverseAxis(unsigned axis) {
    if (axis == 0) {
        std::reverse(values_.begin(), values_.end());
        std::reverse(isSet_.begin(), isSet_.end());
        return;
    }
    for (auto& row : values_) std::reverse(row.begin(), row.end());
    for (auto& row : isSet_) std::reverse(row.begin(), row.end());
}

namespace {

// Checks an index into the rows (axis 0) or into every row (axis 1) before a
// reshape touches anything: below the length, or up to it with `slack` 1.
template <class T>
void checkReshape(const Grid<T>& values, const KeypointFlags& flags, unsigned axis, unsigned index,
                  std::size_t slack, std::string_view what, std::string_view targetName) {
    const auto fits = [&](std::size_t length) { return index < length + slack; };
    bool ok = true;
    if (axis == 0) {
        ok = fits(values.size()) && fits(flags.size());
    } else if (axis == 1) {
        for (const auto& row : values) ok = ok && fits(row.size());
        for (const auto& row : flags) ok = ok && fits(row.size());
    }
    if (!ok) {
        throw Error(platform::format("The \"%s\" binding cannot %s keypoints at index %s of axis %s",
                                     targetName, what, index, axis));
    }
}

template <class Row>
auto at(Row& row, unsigned index) {
    return row.begin() + static_cast<std::ptrdiff_t>(index);
}

template <class Row>
void moveWithin(Row& row, unsigned from, unsigned to) {
    auto taken = std::move(row[from]);
    row.erase(at(row, from));
    row.insert(at(row, to), std::move(taken));
}

}  // namespace

template <class T>
void ParameterBindingImpl<T>::insertKeypoints(unsigned axis, unsigned index) {
    checkReshape(values_, isSet_, axis, index, 1, "insert", targetName());
    if (axis == 0) {
        const std::size_t columns = parameter().axisPointCount(1);
        values_.insert(at(values_, index), std::vector<T>(columns, newEntry<T>()));
        isSet_.insert(at(isSet_, index), std::vector<bool>(columns, false));
    } else if (axis == 1) {
        for (auto& row : values_) row.insert(at(row, index), newEntry<T>());
        for (auto& row : isSet_) row.insert(at(row, index), false);
    }
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::moveKeypoints(unsigned axis, unsigned oldIndex, unsigned newIndex) {
    checkReshape(values_, isSet_, axis, oldIndex, 0, "move", targetName());
    checkReshape(values_, isSet_, axis, newIndex, 0, "move", targetName());
    if (axis == 0) {
        moveWithin(values_, oldIndex, newIndex);
        moveWithin(isSet_, oldIndex, newIndex);
    } else if (axis == 1) {
        for (auto& row : values_) moveWithin(row, oldIndex, newIndex);
        for (auto& row : isSet_) {
            const bool taken = row[oldIndex];
            row.erase(at(row, oldIndex));
            row.insert(at(row, newIndex), taken);
        }
    }
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::removeKeypoints(unsigned axis, unsigned index) {
    checkReshape(values_, isSet_, axis, index, 0, "remove", targetName());
    if (axis == 0) {
        values_.erase(at(values_, index));
        isSet_.erase(at(isSet_, index));
    } else if (axis == 1) {
        for (auto& row : values_) row.erase(at(row, index));
        for (auto& row : isSet_) row.erase(at(row, index));
    }
    fillUnsetKeypoints();
}

template <class T>
void ParameterBindingImpl<T>::serialize(json::Writer& writer) const {
    writer.beginObject();
    const Node* node = targetNode();
    writer.key("node").uint(node != nullptr ? node->uuid() : nodeUuid());
    writer.key("param_name").string(targetName());
    writer.key("values");
    writeGrid(writer, values_);
    writer.key("isSet");
    writeGrid(writer, isSet_);
    writer.key("interpolate_mode").string(interpolateModeName(interpolateMode()));
    writer.endObject();
}

template <class T>
void ParameterBindingImpl<T>::deserialize(json::Value value) {
    static_cast<void>(json::readMember(value, "node", nodeUuid_));
    static_cast<void>(json::readMember(value, "param_name", targetName_));
    const KeypointContext context{parameter(), targetName(), nodeUuid_};
    const json::Value grid = value.member("values");
    if (!grid.exists()) json::raiseMissing("values");
    readGrid(grid, values_, context);
    const json::Value flags = value.member("isSet");
    if (!flags.exists()) json::raiseMissing("isSet");
    readGrid(flags, isSet_, context);
    if (const json::Value mode = value.member("interpolate_mode"); mode.exists()) {
        setInterpolateMode(readInterpolateMode(mode));
    }
    const std::size_t rows = parameter().axisPointCount(0);
    const std::size_t columns = parameter().axisPointCount(1);
    const auto rowsFit = [columns](const auto& checked) {
        return std::all_of(checked.begin(), checked.end(),
                           [columns](const auto& row) { return row.size() == columns; });
    };
    if (values_.size() != rows) throw json::Error("Mismatched X value count");
    if (!rowsFit(values_)) throw json::Error("Mismatched Y value count");
    if (isSet_.size() != rows) throw json::Error("Mismatched X isSet_ count");
    if (!rowsFit(isSet_)) throw json::Error("Mismatched Y isSet_ count");
}

template class ParameterBindingImpl<float>;
template class ParameterBindingImpl<Deformation>;

ValueParameterBinding::ValueParameterBinding(Parameter& owner, Node* node, std::string name)
    : ParameterBindingImpl<float>(owner) {
    setTarget(node, std::move(name));
}

void ValueParameterBinding::scaleKeypoint(omath::vec2u point, int axis, float scale) {
    const float current = valueAt(point);
    const Node* node = targetNode();
    const float scaled = node != nullptr
                             ? node->scaleBindableValue(targetName(), current, axis, scale)
                             : current * scale;
    setValueAt(point, scaled);
}

bool ValueParameterBinding::isCompatibleWithNode(const Node& other) const {
    return other.hasBindableValue(targetName());
}

void ValueParameterBinding::clearValue(float& value) {
    const Node* node = targetNode();
    value = node != nullptr ? node->defaultBindableValue(targetName()) : nan;
}

void ValueParameterBinding::applyAt(omath::vec2u index, omath::vec2 offset) {
    if (values_.empty() || values_[0].empty()) return;
    float value = 0;
    sampleInto(interpolateMode(), index, offset, value);
    ValueParameterBinding::applyToTarget(value);
}

void ValueParameterBinding::applyToTarget(const float& value) {
    if (Node* node = targetNode()) node->setBindableValue(targetName(), value);
}

DeformationParameterBinding::DeformationParameterBinding(Parameter& owner, Node* node)
    : ParameterBindingImpl<Deformation>(owner) {
    setTarget(node, std::string(targetNameDeform));
}

void DeformationParameterBinding::targetChanged() { drawable_ = dynamic_cast<Drawable*>(targetNode()); }

void DeformationParameterBinding::linkAfterLoad(Puppet& puppet) {
    ParameterBinding::linkAfterLoad(puppet);
    const Drawable* target = drawable_.get();
    if (target == nullptr) return;
    // A one-axis parameter samples the first entry of each row only.
    const bool twoAxes = parameter().isVec2;
    for (std::size_t x = 0; x < values_.size(); ++x) {
        const std::size_t columns = twoAxes ? values_[x].size() : std::min<std::size_t>(values_[x].size(), 1);
        for (std::size_t y = 0; y < columns; ++y) {
            if (const json::Status problem = target->deformationProblem(values_[x][y])) {
                throw json::Error(platform::format("Parameter \"%s\": the deformation keypoint [%s][%s]: %s",
                                                   parameter().name, x, y, problem->message));
            }
        }
    }
}

void DeformationParameterBinding::scaleKeypoint(omath::vec2u point, int axis, float scale) {
    omath::vec2 factor(scale, scale);
    switch (axis) {
        case 0: factor.y() = 1; break;
        case 1: factor.x() = 1; break;
        case -1: break;
        default: refuseAxis(axis);
    }
    setValueAt(point, valueAt(point) * factor);
}

bool DeformationParameterBinding::isCompatibleWithNode(const Node& other) const {
    const auto* drawable = dynamic_cast<const Drawable*>(&other);
    const Drawable* target = drawable_.get();
    return target != nullptr && drawable != nullptr &&
           target->meshData().vertices.size() == drawable->meshData().vertices.size();
}

void DeformationParameterBinding::clearValue(Deformation& value) {
    const Drawable* target = drawable_.get();
    if (target == nullptr) return;
    value.offsets.assign(target->meshData().vertices.size(), omath::vec2(0, 0));
}

void DeformationParameterBinding::applyAt(omath::vec2u index, omath::vec2 offset) {
    // Keypoints as long as the target's deformation blend straight into it;
    // any other length goes the way of a pushed deformation, which refuses it.
    Drawable* target = drawable_.get();
    if (target != nullptr && targetName() == targetNameDeform &&
        addSampleTo(target->deformation, index, offset)) {
        return;
    }
    if (values_.empty() || values_[0].empty()) return;
    if (targetName() != targetNameDeform) throw Error("Enforcement failed");
    if (target == nullptr) return;
    ParameterBindingImpl<Deformation>::applyAt(index, offset);
}

void DeformationParameterBinding::applyToTarget(const Deformation& value) {
    if (targetName() != targetNameDeform) throw Error("Enforcement failed");
    if (Drawable* target = drawable_.get()) target->deformStack.push(value);
}

void DeformationParameterBinding::setDeformationAt(omath::vec2u point, std::vector<omath::vec2> offsets) {
    checkPoint(point);
    isSet_[point.x()][point.y()] = true;
    values_[point.x()][point.y()].offsets = std::move(offsets);
    fillUnsetKeypoints();
}

std::unique_ptr<ParameterBinding> makeBinding(Parameter& owner, std::string_view targetName) {
    if (targetName == DeformationParameterBinding::targetNameDeform) {
        return std::make_unique<DeformationParameterBinding>(owner, nullptr);
    }
    return std::make_unique<ValueParameterBinding>(owner, nullptr, std::string(targetName));
}

}  // namespace ombrel
