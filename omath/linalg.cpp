/*
 * Does the arithmetic behind the vector, matrix and quaternion types, and prints vectors and 3 by
 * 3 matrices as bracketed lists. Matrices act on column vectors from the left, so translations sit
 * in the last column and, in a product, the right-hand factor takes effect first. The transform
 * builders start from an identity or zero matrix and overwrite chosen elements, while the products
 * share one fixed-order summing helper and the inverse rests on a determinant expansion whose
 * terms are tabulated at compile time. No state is shared between calls, so they may be made in
 * any order.
 */
#include "omath/linalg.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace omath {

namespace {

// Float text goes through to_chars rather than printf so that a locale with a
// decimal comma cannot change it.
void appendNumber(std::string& out, float value) {
    // Six significant digits take at most 12 characters, as in -1.17549e-38, so the conversion has
    // room to spare.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

template <std::integral T>
void appendNumber(std::string& out, T value) {
    // Room for any 32-bit value (-2147483648 takes 11 characters), but not for every 64-bit one: a
    // wider T needs a larger buffer.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The element type picks the appendNumber overload. Values 1 and 2.5 give "[1, 2.5]", and an empty
// span gives "[]".
template <typename T>
void appendList(std::string& out, std::span<const T> values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        appendNumber(out, values[i]);
    }
    out += ']';
}

// Float addition is not associative, so the order of the terms is part of the result: 1e8 + 1 -
// 1e8 gives 0 when each step rounds to float, while 1e8 - 1e8 + 1 gives 1. Reordering the loop can
// change the last bits of every product built on it.
template <std::size_t K, typename Term>
float sumInOrder(Term term) noexcept {
    float sum = 0.0f;
    for (std::size_t k = 0; k < K; ++k) sum += term(k);
    return sum;
}

// The result is a separate matrix, so a caller may assign it back to one of the operands.
template <std::size_t R, std::size_t K, std::size_t C>
Matrix<float, R, C> product(const Matrix<float, R, K>& m, const Matrix<float, K, C>& n) noexcept {
    Matrix<float, R, C> result;
    for (std::size_t i = 0; i < R; ++i) {
        for (std::size_t j = 0; j < C; ++j) {
            result(i, j) = sumInOrder<K>([&](std::size_t k) { return m(i, k) * n(k, j); });
        }
    }
    return result;
}

template <std::size_t N>
Vector<float, N> product(const Matrix<float, N, N>& m, const Vector<float, N>& v) noexcept {
    Vector<float, N> result;
    for (std::size_t i = 0; i < N; ++i) {
        result[i] = sumInOrder<N>([&](std::size_t k) { return m(i, k) * v[k]; });
    }
    return result;
}

constexpr std::size_t factorial(std::size_t n) { return n <= 1 ? 1 : n * factorial(n - 1); }

// One term of the expansion: row r contributes the element in columns[r], and an odd permutation
// is subtracted.
template <std::size_t N>
struct Permutation {
    std::array<std::size_t, N> columns;
    bool odd;
};

// Every permutation of 0..N-1 in lexicographic order with its parity: the terms
// of the full determinant expansion.
template <std::size_t N>
constexpr std::array<Permutation<N>, factorial(N)> permutations() {
    std::array<Permutation<N>, factorial(N)> table{};
    std::array<std::size_t, N> columns{};
    // next_permutation reaches all N! orders only when it starts from the ascending one.
    std::iota(columns.begin(), columns.end(), std::size_t{0});
    for (Permutation<N>& entry : table) {
        // The parity is that of the number of pairs out of order: {1, 2, 0} has two, (1, 0) and
        // (2, 0), so its term is added, while {1, 0, 2} has one and is subtracted.
        std::size_t inversions = 0;
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = i + 1; j < N; ++j) {
                if (columns[i] > columns[j]) ++inversions;
            }
        }
        entry = {columns, inversions % 2 == 1};
        std::next_permutation(columns.begin(), columns.end());
    }
    return table;
}

// The determinant of the N by N matrix whose element (r, c) is at(r, c), as the
// signed sum of all products of one element from each row and column.
template <std::size_t N, typename At>
float determinant(At at) noexcept {
    // For N = 4 this holds 24 terms of four factors, for N = 3 six terms of three.
    static constexpr auto terms = permutations<N>();
    float sum = 0.0f;
    for (const Permutation<N>& term : terms) {
        float productOfTerm = at(0, term.columns[0]);
        for (std::size_t r = 1; r < N; ++r) productOfTerm *= at(r, term.columns[r]);
        sum = term.odd ? sum - productOfTerm : sum + productOfTerm;
    }
    return sum;
}

struct Element {
    std::size_t row, column;
    float value;
};

// The matrix is taken by value, so the caller's own stays as it was. If a position is listed
// twice, the later value wins.
mat4 withElements(mat4 m, std::initializer_list<Element> elements) noexcept {
    for (const Element& e : elements) m(e.row, e.column) = e.value;
    return m;
}

mat4 zeroMatrix() noexcept {
    mat4 m;
    std::fill(std::begin(m.elements), std::end(m.elements), 0.0f);
    return m;
}

}  // namespace

// Squares are summed in double so that large or tiny components survive: 1e30 squared overflows a
// float and 1e-30 squared becomes zero in one, yet both fit a double.
template <detail::OneOf<vec2, vec3, vec4> V>
float vecLength(const V& v) noexcept {
    double sum = 0.0;
    for (std::size_t i = 0; i < V::size(); ++i) {
        const double c = v[i];
        sum += c * c;
    }
    return static_cast<float>(std::sqrt(sum));
}

template <detail::OneOf<vec2, vec3, vec4> V>
V vecNormalized(const V& v) noexcept {
    const float length = vecLength(v);
    // A zero vector has no direction and comes back unchanged; dividing would turn it into NaN.
    // Otherwise (3, 4) has length 5 and becomes (0.6, 0.8).
    if (length == 0.0f) return v;
    V result;
    for (std::size_t i = 0; i < V::size(); ++i) {
        result[i] = static_cast<float>(static_cast<double>(v[i]) / static_cast<double>(length));
    }
    return result;
}

template <detail::OneOf<vec2, vec3, vec4> V>
float vecDistance(const V& a, const V& b) noexcept {
    return vecLength(a - b);
}

template <detail::OneOf<vec2, vec3, vec4> V>
bool vecIsFinite(const V& v) noexcept {
    for (std::size_t i = 0; i < V::size(); ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// The first differing component decides: (1, 5, 0) against (1, 2, 9) gives 1. A NaN is neither
// less nor greater, so it is passed over as if equal; vectors holding one have no consistent sort
// order.
template <detail::OneOf<vec3, vec4, vec4i, vec2u> V>
int vecCompare(const V& a, const V& b) noexcept {
    for (std::size_t i = 0; i < V::size(); ++i) {
        if (a[i] < b[i]) return -1;
        if (a[i] > b[i]) return 1;
    }
    return 0;
}

template <detail::OneOf<vec2i, vec4i, vec2u> V>
bool vecEquals(const V& a, const V& b) noexcept {
    for (std::size_t i = 0; i < V::size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

template <detail::OneOf<vec2, vec3, vec4, vec2i, vec4i, vec2u> V>
std::string vecToString(const V& v) {
    std::string text;
    // The element type is taken from the components array, which sends integer vectors to the
    // integral appendNumber and float vectors to the other.
    appendList(text, std::span<const std::remove_extent_t<decltype(V::components)>>(v.components));
    return text;
}

// The templates are defined in this source file, so other files link against these instantiations.
// Supporting another vector type takes both an entry in the template's constraint and a line here.
template float vecLength(const vec2&) noexcept;
template float vecLength(const vec3&) noexcept;
template float vecLength(const vec4&) noexcept;
template vec2 vecNormalized(const vec2&) noexcept;
template vec3 vecNormalized(const vec3&) noexcept;
template vec4 vecNormalized(const vec4&) noexcept;
template float vecDistance(const vec2&, const vec2&) noexcept;
template float vecDistance(const vec3&, const vec3&) noexcept;
template float vecDistance(const vec4&, const vec4&) noexcept;
template bool vecIsFinite(const vec2&) noexcept;
template bool vecIsFinite(const vec3&) noexcept;
template bool vecIsFinite(const vec4&) noexcept;
template int vecCompare(const vec3&, const vec3&) noexcept;
template int vecCompare(const vec4&, const vec4&) noexcept;
template int vecCompare(const vec4i&, const vec4i&) noexcept;
template int vecCompare(const vec2u&, const vec2u&) noexcept;
template bool vecEquals(const vec2i&, const vec2i&) noexcept;
template bool vecEquals(const vec4i&, const vec4i&) noexcept;
template bool vecEquals(const vec2u&, const vec2u&) noexcept;
template std::string vecToString(const vec2&);
template std::string vecToString(const vec3&);
template std::string vecToString(const vec4&);
template std::string vecToString(const vec2i&);
template std::string vecToString(const vec4i&);
template std::string vecToString(const vec2u&);

mat4 mat4Identity() noexcept {
    mat4 m;
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) m(r, c) = r == c ? 1.0f : 0.0f;
    }
    return m;
}

mat4 mat4Translation(float x, float y, float z) noexcept {
    return withElements(mat4Identity(), {{0, 3, x}, {1, 3, y}, {2, 3, z}});
}

mat4 mat4Scaling(float x, float y, float z) noexcept {
    return withElements(mat4Identity(), {{0, 0, x}, {1, 1, y}, {2, 2, z}});
}

// The angle is in radians, and a positive one turns the x axis towards the y axis: a quarter turn
// takes (1, 0) to (0, 1), up to rounding.
mat4 mat4RotationZ(double angle) noexcept {
    const float c = static_cast<float>(std::cos(angle));
    const float s = static_cast<float>(std::sin(angle));
    return withElements(mat4Identity(), {{0, 0, c}, {0, 1, -s}, {1, 0, s}, {1, 1, c}});
}

// Maps the box to -1..1 on each axis, with z = -zNear going to -1 and z = -zFar to 1. With left 0
// and right 800, x = 800 gives 2 - 1 = 1. Bounds may be swapped to flip an axis, but equal ones
// divide by zero.
mat4 mat4Orthographic(float left, float right, float bottom, float top, float zNear, float zFar) noexcept {
    return withElements(zeroMatrix(), {{0, 0, 2.0f / (right - left)},
                                       {0, 3, -(right + left) / (right - left)},
                                       {1, 1, 2.0f / (top - bottom)},
                                       {1, 3, -(top + bottom) / (top - bottom)},
                                       {2, 2, -2.0f / (zFar - zNear)},
                                       {2, 3, -(zFar + zNear) / (zFar - zNear)},
                                       {3, 3, 1.0f}});
}

// The bounds are measured on the near plane. The -1 in the bottom row makes w equal to -z, and the
// later division by w shrinks what is distant. With zNear 1 and zFar 3, z = -3 gives 6 - 3 = 3
// over w = 3, so depth 1, and z = -1 gives depth -1.
mat4 mat4Perspective(float left, float right, float bottom, float top, float zNear, float zFar) noexcept {
    return withElements(zeroMatrix(), {{0, 0, 2.0f * zNear / (right - left)},
                                       {0, 2, (right + left) / (right - left)},
                                       {1, 1, 2.0f * zNear / (top - bottom)},
                                       {1, 2, (top + bottom) / (top - bottom)},
                                       {2, 2, -(zFar + zNear) / (zFar - zNear)},
                                       {2, 3, -(2.0f * zFar * zNear) / (zFar - zNear)},
                                       {3, 2, -1.0f}});
}

// Expects a unit quaternion, since nothing here normalizes it; another length distorts the result.
// With w and z both about 0.7071, element (1, 0) is 2zw = 1 and (0, 0) is 0, the quarter turn
// about z.
mat4 quatToMat4(const quat& q) noexcept {
    const float w = q.w(), x = q.x(), y = q.y(), z = q.z();
    return withElements(mat4Identity(), {{0, 0, 1.0f - 2.0f * (y * y + z * z)},
                                         {0, 1, 2.0f * (x * y - z * w)},
                                         {0, 2, 2.0f * (x * z + y * w)},
                                         {1, 0, 2.0f * (x * y + z * w)},
                                         {1, 1, 1.0f - 2.0f * (x * x + z * z)},
                                         {1, 2, 2.0f * (y * z - x * w)},
                                         {2, 0, 2.0f * (x * z - y * w)},
                                         {2, 1, 2.0f * (y * z + x * w)},
                                         {2, 2, 1.0f - 2.0f * (x * x + y * y)}});
}

mat4 mat4Multiply(const mat4& m, const mat4& n) noexcept { return product(m, n); }

vec4 mat4MulVec4(const mat4& m, const vec4& v) noexcept { return product(m, v); }

mat4 mat4Inverse(const mat4& m) noexcept {
    // A singular matrix has determinant 0, which makes this factor infinite and fills the result
    // with infinities or NaN. Callers must pass an invertible matrix or check the result.
    const float inverseDeterminant =
        1.0f / determinant<4>([&](std::size_t r, std::size_t c) { return m(r, c); });
    // The inverse is the transposed cofactor matrix over the determinant, so the minors are taken
    // from the transposed matrix.
    const auto transposed = [&](std::size_t r, std::size_t c) { return m(c, r); };
    mat4 result;
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            const float minor = determinant<3>([&](std::size_t r, std::size_t c) {
                // Skips row i and column j: for i = 1, rows 0, 1, 2 of the minor read rows 0, 2,
                // 3. For a scaling by 2, 4 and 5 the minor at (0, 0) is 20 and the determinant 40,
                // which gives 0.5.
                return transposed(r < i ? r : r + 1, c < j ? c : c + 1);
            });
            const float cofactor = (i + j) % 2 == 0 ? minor : -minor;
            result(i, j) = cofactor * inverseDeterminant;
        }
    }
    return result;
}

mat4& mat4Inverse(const mat4& m, mat4& result) noexcept {
    // The inverse is complete before it is assigned, so result may be the same object as m.
    result = mat4Inverse(m);
    return result;
}

mat4 mat4TranslationOnly(const mat4& m) noexcept { return mat4Translation(m(0, 3), m(1, 3), m(2, 3)); }

mat3 mat3FromArray(std::span<const float> values) {
    constexpr std::size_t count = 9;
    if (values.size() < count) {
        // The index reported is the first one missing, which equals the length: five values give
        // index 5. Values beyond the ninth are ignored.
        throw std::out_of_range("mat3FromArray: index " + std::to_string(values.size()) +
                                " is out of range for an array of length " + std::to_string(values.size()) +
                                "; a mat3 needs 9 values");
    }
    mat3 m;
    std::copy_n(values.begin(), count, std::begin(m.elements));
    return m;
}

mat3 mat3Multiply(const mat3& m, const mat3& n) noexcept { return product(m, n); }

vec3 mat3MulVec3(const mat3& m, const vec3& v) noexcept { return product(m, v); }

std::string mat3ToString(const mat3& m) {
    std::string text = "[";
    for (std::size_t r = 0; r < 3; ++r) {
        if (r > 0) text += ", ";
        // Reads three floats from the row's first element on, which relies on a row being
        // contiguous in storage. The identity prints as "[[1, 0, 0], [0, 1, 0], [0, 0, 1]]".
        appendList(text, std::span<const float>(&m(r, 0), 3));
    }
    text += ']';
    return text;
}

}  // namespace omath
