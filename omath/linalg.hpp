// Fixed-size vectors, matrices and quaternions: the value types every other
// subsystem computes with. Plain values with no state and no allocation (only
// the text forms build strings); depends on nothing but the standard library.
//
// Matrices are row-major with column vectors: a point is transformed as M * v,
// a translation lives in the last column, and A * B applies B first. Angles are
// radians. Every float starts as NaN, so a vector that was never assigned reads
// as unset (see vecIsFinite).
#pragma once

#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>

namespace omath {

namespace detail {

template <typename T>
constexpr T unsetComponent() noexcept {
    if constexpr (std::same_as<T, float>) {
        return std::bit_cast<float>(std::uint32_t{0x7FC00000});
    } else {
        static_assert(std::integral<T>, "components are float or integer");
        return T{0};
    }
}

template <typename T, typename... Allowed>
concept OneOf = (std::same_as<T, Allowed> || ...);

}  // namespace detail

template <typename T, std::size_t N>
struct Vector {
    static_assert(N >= 1 && N <= 4);
    static constexpr bool isFloat = std::floating_point<T>;

    T components[N];

    constexpr Vector() noexcept {
        for (T& c : components) c = detail::unsetComponent<T>();
    }
    constexpr Vector(T x, T y) noexcept requires(N == 2) : components{x, y} {}
    constexpr Vector(T x, T y, T z) noexcept requires(N == 3) : components{x, y, z} {}
    constexpr Vector(T x, T y, T z, T w) noexcept requires(N == 4) : components{x, y, z, w} {}

    static constexpr std::size_t size() noexcept { return N; }

    constexpr T& operator[](std::size_t i) noexcept { return components[i]; }
    constexpr const T& operator[](std::size_t i) const noexcept { return components[i]; }

    constexpr T& x() noexcept { return components[0]; }
    constexpr const T& x() const noexcept { return components[0]; }
    constexpr T& y() noexcept requires(N >= 2) { return components[1]; }
    constexpr const T& y() const noexcept requires(N >= 2) { return components[1]; }
    constexpr T& z() noexcept requires(N >= 3) { return components[2]; }
    constexpr const T& z() const noexcept requires(N >= 3) { return components[2]; }
    constexpr T& w() noexcept requires(N >= 4) { return components[3]; }
    constexpr const T& w() const noexcept requires(N >= 4) { return components[3]; }

    // Compound arithmetic of float vectors, with a vector or a scalar, by the
    // operators that follow the class.
    constexpr Vector& operator+=(const Vector& b) noexcept requires isFloat { return *this = *this + b; }
    constexpr Vector& operator-=(const Vector& b) noexcept requires isFloat { return *this = *this - b; }
    constexpr Vector& operator*=(const Vector& b) noexcept requires isFloat { return *this = *this * b; }
    constexpr Vector& operator/=(const Vector& b) noexcept requires isFloat { return *this = *this / b; }
    constexpr Vector& operator+=(T s) noexcept requires isFloat { return *this = *this + s; }
    constexpr Vector& operator-=(T s) noexcept requires isFloat { return *this = *this - s; }
    constexpr Vector& operator*=(T s) noexcept requires isFloat { return *this = *this * s; }
    constexpr Vector& operator/=(T s) noexcept requires isFloat { return *this = *this / s; }
};

using vec2 = Vector<float, 2>;
using vec3 = Vector<float, 3>;
using vec4 = Vector<float, 4>;
using vec2i = Vector<int, 2>;
using vec4i = Vector<int, 4>;
using vec2u = Vector<std::uint32_t, 2>;

template <typename T, std::size_t R, std::size_t C>
struct Matrix {
    // Element (r, c) is elements[r * C + c].
    T elements[R * C];

    constexpr Matrix() noexcept {
        for (T& e : elements) e = detail::unsetComponent<T>();
    }

    static constexpr std::size_t rows() noexcept { return R; }
    static constexpr std::size_t columns() noexcept { return C; }

    constexpr T& operator()(std::size_t r, std::size_t c) noexcept { return elements[r * C + c]; }
    constexpr const T& operator()(std::size_t r, std::size_t c) const noexcept { return elements[r * C + c]; }
};

using mat3 = Matrix<float, 3, 3>;
using mat4 = Matrix<float, 4, 4>;

// A rotation as a unit quaternion, stored w, x, y, z.
struct quat {
    float components[4];

    constexpr quat() noexcept {
        for (float& c : components) c = detail::unsetComponent<float>();
    }
    constexpr quat(float w, float x, float y, float z) noexcept : components{w, x, y, z} {}

    constexpr float& w() noexcept { return components[0]; }
    constexpr float w() const noexcept { return components[0]; }
    constexpr float& x() noexcept { return components[1]; }
    constexpr float x() const noexcept { return components[1]; }
    constexpr float& y() noexcept { return components[2]; }
    constexpr float y() const noexcept { return components[2]; }
    constexpr float& z() noexcept { return components[3]; }
    constexpr float z() const noexcept { return components[3]; }
};

// Vectors

constexpr vec2 vec2Make(int x, int y) noexcept { return vec2(static_cast<float>(x), static_cast<float>(y)); }

constexpr vec2i vec2iMake(int x, int y) noexcept { return vec2i(x, y); }

template <typename T, std::size_t N>
constexpr T& vecY(Vector<T, N>& v) noexcept {
    return v.y();
}
template <typename T, std::size_t N>
constexpr const T& vecY(const Vector<T, N>& v) noexcept {
    return v.y();
}

constexpr vec2 vecXY(const vec4& v) noexcept { return vec2(v.x(), v.y()); }

namespace detail {

template <typename T, std::size_t N, typename Op>
constexpr Vector<T, N> componentwise(Vector<T, N> a, const Vector<T, N>& b, Op op) noexcept {
    for (std::size_t i = 0; i < N; ++i) a[i] = op(a[i], b[i]);
    return a;
}

template <typename T, std::size_t N, typename Op>
constexpr Vector<T, N> componentwise(Vector<T, N> a, T s, Op op) noexcept {
    for (std::size_t i = 0; i < N; ++i) a[i] = op(a[i], s);
    return a;
}

}  // namespace detail

// Arithmetic is component-wise, with another vector of the same size or with a
// scalar applied to every component, in single precision.
template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator+(const Vector<T, N>& a, const Vector<T, N>& b) noexcept {
    return detail::componentwise(a, b, std::plus<>{});
}
template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator-(const Vector<T, N>& a, const Vector<T, N>& b) noexcept {
    return detail::componentwise(a, b, std::minus<>{});
}
template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator*(const Vector<T, N>& a, const Vector<T, N>& b) noexcept {
    return detail::componentwise(a, b, std::multiplies<>{});
}
template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator/(const Vector<T, N>& a, const Vector<T, N>& b) noexcept {
    return detail::componentwise(a, b, std::divides<>{});
}

template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator+(const Vector<T, N>& a, std::type_identity_t<T> s) noexcept {
    return detail::componentwise(a, s, std::plus<>{});
}
template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator-(const Vector<T, N>& a, std::type_identity_t<T> s) noexcept {
    return detail::componentwise(a, s, std::minus<>{});
}
template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator*(const Vector<T, N>& a, std::type_identity_t<T> s) noexcept {
    return detail::componentwise(a, s, std::multiplies<>{});
}
template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator/(const Vector<T, N>& a, std::type_identity_t<T> s) noexcept {
    return detail::componentwise(a, s, std::divides<>{});
}
template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator*(std::type_identity_t<T> s, const Vector<T, N>& a) noexcept {
    return a * s;
}
template <std::floating_point T, std::size_t N>
constexpr Vector<T, N> operator-(Vector<T, N> a) noexcept {
    for (T& c : a.components) c = -c;
    return a;
}

// The square root of the sum of squares, summed in index order in double
// precision so that very small or large components neither underflow nor
// overflow; rounded to float.
template <detail::OneOf<vec2, vec3, vec4> V>
float vecLength(const V& v) noexcept;

// v divided by its length; a zero vector comes back unchanged, and a vector with
// a NaN component gives NaN components.
template <detail::OneOf<vec2, vec3, vec4> V>
V vecNormalized(const V& v) noexcept;

template <detail::OneOf<vec2, vec3, vec4> V>
float vecDistance(const V& a, const V& b) noexcept;

// False when any component is NaN or infinite: the way to tell an unset vector.
template <detail::OneOf<vec2, vec3, vec4> V>
bool vecIsFinite(const V& v) noexcept;

// -1, 0 or 1 by the first component that differs; an unordered pair (a NaN) is
// skipped like an equal one.
template <detail::OneOf<vec3, vec4, vec4i, vec2u> V>
int vecCompare(const V& a, const V& b) noexcept;

template <detail::OneOf<vec2i, vec4i, vec2u> V>
bool vecEquals(const V& a, const V& b) noexcept;

// "[1, 0.5, 2]": floats with six significant digits, integers in decimal.
template <detail::OneOf<vec2, vec3, vec4, vec2i, vec4i, vec2u> V>
std::string vecToString(const V& v);

// Integer vectors are equal when every component is; float vectors compare
// component-wise as floats, so an unset vector equals nothing.
template <typename T, std::size_t N>
bool operator==(const Vector<T, N>& a, const Vector<T, N>& b) noexcept {
    if constexpr (std::integral<T>) {
        return vecEquals(a, b);
    } else {
        for (std::size_t i = 0; i < N; ++i) {
            if (!(a[i] == b[i])) return false;
        }
        return true;
    }
}

// The ordering of values held in sorted containers.
template <typename T, std::size_t N>
requires requires(const Vector<T, N>& v) { vecCompare(v, v); }
std::weak_ordering operator<=>(const Vector<T, N>& a, const Vector<T, N>& b) noexcept {
    return vecCompare(a, b) <=> 0;
}

template <typename T, std::size_t N>
requires requires(const Vector<T, N>& v) { vecToString(v); }
std::ostream& operator<<(std::ostream& out, const Vector<T, N>& v) { return out << vecToString(v); }

// Matrix builders; every element of the result is assigned.

mat4 mat4Identity() noexcept;
mat4 mat4Translation(float x, float y, float z) noexcept;
inline mat4 mat4Translation(const vec3& t) noexcept { return mat4Translation(t.x(), t.y(), t.z()); }
mat4 mat4Scaling(float x, float y, float z) noexcept;
// Counter-clockwise about z; the cosine and sine are taken in double precision.
mat4 mat4RotationZ(double angle) noexcept;
// Passing bottom greater than top gives a y axis that points down, as the 2D
// camera wants.
mat4 mat4Orthographic(float left, float right, float bottom, float top, float zNear, float zFar) noexcept;
// A frustum with its apex at the origin, looking down -z.
mat4 mat4Perspective(float left, float right, float bottom, float top, float zNear, float zFar) noexcept;
// The rotation of q, which is taken as given and not normalised.
mat4 quatToMat4(const quat& q) noexcept;

// Matrix operations. Products sum in single precision in order k = 0, 1, ...

mat4 mat4Multiply(const mat4& m, const mat4& n) noexcept;
vec4 mat4MulVec4(const mat4& m, const vec4& v) noexcept;
// There is no check for a zero determinant: a singular matrix gives infinite
// or NaN elements.
mat4 mat4Inverse(const mat4& m) noexcept;
// Writes the inverse of m into result (which may be m itself) and returns it.
mat4& mat4Inverse(const mat4& m, mat4& result) noexcept;
// Identity with m's translation column: its translation without rotation or scale.
mat4 mat4TranslationOnly(const mat4& m) noexcept;

// The first nine values, row-major. Fewer than nine values is a program error
// and throws std::out_of_range.
mat3 mat3FromArray(std::span<const float> values);
mat3 mat3Multiply(const mat3& m, const mat3& n) noexcept;
vec3 mat3MulVec3(const mat3& m, const vec3& v) noexcept;
// "[[1, 0, 0], [0, 1, 0], [0, 0, 1]]".
std::string mat3ToString(const mat3& m);

inline mat4 operator*(const mat4& m, const mat4& n) noexcept { return mat4Multiply(m, n); }
inline vec4 operator*(const mat4& m, const vec4& v) noexcept { return mat4MulVec4(m, v); }
inline mat3 operator*(const mat3& m, const mat3& n) noexcept { return mat3Multiply(m, n); }
inline vec3 operator*(const mat3& m, const vec3& v) noexcept { return mat3MulVec3(m, v); }

inline std::ostream& operator<<(std::ostream& out, const mat3& m) { return out << mat3ToString(m); }

// The rotation by rx about x, then ry about y, then rz about z: its matrix is
// Rz * Ry * Rx. Evaluated in double precision and rounded to float; inline
// because the node transforms build one per node and frame.
inline quat quatFromEuler(float rx, float ry, float rz) noexcept {
    const double a = rx / 2.0;
    const double b = ry / 2.0;
    const double c = rz / 2.0;
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    return quat(
        static_cast<float>(ca * cb * cc + sa * sb * sc), static_cast<float>(sa * cb * cc - ca * sb * sc),
        static_cast<float>(ca * sb * cc + sa * cb * sc), static_cast<float>(ca * cb * sc - sa * sb * cc));
}

}  // namespace omath
