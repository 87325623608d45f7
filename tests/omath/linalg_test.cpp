/*
 * Pins down the vectors, matrices and quaternions of omath: memory layout, starting values,
 * arithmetic, comparison, text form, projections and rotations. Expected values are worked out by
 * hand or built independently, the quaternion matrices for instance from double precision
 * rotations. A tolerance of 0 is used where the result must match to the last bit, and a small one
 * where rounding is unavoidable. Several tests lean on float elements starting as NaN, which
 * exposes an element that a function forgot to set.
 */
#include "omath/linalg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace omath;

namespace {

constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float pi = std::numbers::pi_v<float>;

// The layout other subsystems rely on: uploaded to OpenGL and copied as bytes.
static_assert(sizeof(vec2) == 8 && sizeof(vec3) == 12 && sizeof(vec4) == 16);
// The sizes leave no room for padding: four ints are exactly 16 bytes.
static_assert(sizeof(vec2i) == 8 && sizeof(vec4i) == 16 && sizeof(vec2u) == 8);
static_assert(sizeof(mat3) == 36 && sizeof(mat4) == 64 && sizeof(quat) == 16);
// Copying these types as raw bytes is only defined while they stay trivially copyable, so a copy
// constructor written by hand would stop the build here.
static_assert(std::is_trivially_copyable_v<vec4> && std::is_trivially_copyable_v<mat4>);
static_assert(std::is_standard_layout_v<vec4> && std::is_standard_layout_v<mat4>);

// Fills the elements in storage order, which is row by row, so a matrix can be written as it is
// read: the fourth value is element (0, 3).
mat4 rows(const std::array<float, 16>& values) {
    mat4 m;
    std::copy(values.begin(), values.end(), std::begin(m.elements));
    return m;
}

// With a tolerance of 0 this demands equal values, though 0 and -0 still match. A NaN on either
// side fails at any tolerance, so unset elements cannot slip through.
void expectNear(const mat4& actual, const mat4& expected, float tolerance) {
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "element (" << r << ", " << c << ")";
        }
    }
}

void expectNear(const vec4& actual, const vec4& expected, float tolerance) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i << " of " << actual;
    }
}

// New matrices start as NaN, so a single element left unassigned makes this false.
bool allFinite(const mat4& m) {
    return std::all_of(std::begin(m.elements), std::end(m.elements),
                       [](float e) { return std::isfinite(e); });
}

const mat4 identity = rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

// Rotations built straight from their definitions, in double precision, to
// check the quaternion path against.
using Mat3d = std::array<std::array<double, 3>, 3>;

Mat3d rotationX(double a) {
    return {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
}
Mat3d rotationY(double a) {
    // The minus sign sits in the lower left here, unlike in the X and Z matrices: a quarter turn
    // about Y takes (1, 0, 0) to (0, 0, -1).
    return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}};
}
Mat3d rotationZ(double a) {
    return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
}

Mat3d operator*(const Mat3d& a, const Mat3d& b) {
    // The braces set all entries to 0, which the += below depends on.
    Mat3d result{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t k = 0; k < 3; ++k) result[i][j] += a[i][k] * b[k][j];
        }
    }
    return result;
}

}  // namespace

TEST(Vector, FloatsStartAsQuietNaNAndIntegersAsZero) {
    const auto expectUnset = [](std::span<const float> values, const char* type) {
        for (float v : values) {
            // A NaN is unequal to itself, so comparing floats would fail even for the right value.
            // Comparing the bits also pins the exact pattern.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(v), 0x7FC00000u) << type;
        }
    };
    expectUnset(vec2().components, "vec2");
    expectUnset(vec3().components, "vec3");
    expectUnset(vec4().components, "vec4");
    expectUnset(mat3().elements, "mat3");
    expectUnset(mat4().elements, "mat4");
    expectUnset(quat().components, "quat");

    EXPECT_EQ(vec2i(), vec2i(0, 0));
    EXPECT_EQ(vec4i(), vec4i(0, 0, 0, 0));
    EXPECT_EQ(vec2u(), vec2u(0, 0));
}

TEST(Vector, AccessorsAreReferencesToComponentsInIndexOrder) {
    vec4 v(1, 2, 3, 4);
    // Equal addresses show that the accessor gives the component itself and not a copy, and that
    // x, y, z, w follow the index order.
    EXPECT_EQ(&v.x(), &v[0]);
    EXPECT_EQ(&v.y(), &v[1]);
    EXPECT_EQ(&v.z(), &v[2]);
    EXPECT_EQ(&v.w(), &v[3]);

    v.z() = 7;
    // The free function returns a reference as well, so it can stand on the left of an assignment.
    vecY(v) = 9;
    EXPECT_EQ(v, vec4(1, 9, 7, 4));
    EXPECT_EQ(vecXY(v), vec2(1, 9));

    vec2i size(640, 480);
    vecY(size) = 360;
    EXPECT_EQ(size, vec2i(640, 360));

    EXPECT_EQ(vec2Make(3, -2), vec2(3.0f, -2.0f));
    EXPECT_EQ(vec2iMake(3, -2), vec2i(3, -2));
}

TEST(Vector, ArithmeticIsComponentwise) {
    const vec3 a(1, 2, 3);
    const vec3 b(4, -5, 0.5f);
    EXPECT_EQ(a + b, vec3(5, -3, 3.5f));
    EXPECT_EQ(a - b, vec3(-3, 7, 2.5f));
    EXPECT_EQ(a * b, vec3(4, -10, 1.5f));
    EXPECT_EQ(a / b, vec3(0.25f, -0.4f, 6));

    EXPECT_EQ(a + 1, vec3(2, 3, 4));
    EXPECT_EQ(a - 1, vec3(0, 1, 2));
    EXPECT_EQ(a * 2, vec3(2, 4, 6));
    EXPECT_EQ(2 * a, vec3(2, 4, 6));
    EXPECT_EQ(a / 2, vec3(0.5f, 1, 1.5f));
    EXPECT_EQ(-a, vec3(-1, -2, -3));

    // Step by step: (5, -3, 3.5), doubled (10, -6, 7), less one (9, -7, 6), halved (4.5, -3.5, 3).
    vec3 c = a;
    c += b;
    c *= 2;
    c -= vec3(1, 1, 1);
    c /= 2;
    EXPECT_EQ(c, vec3(4.5f, -3.5f, 3));
}

TEST(VecLength, IsTheEuclideanLength) {
    EXPECT_EQ(vecLength(vec2(3, 4)), 5.0f);
    // 4 + 9 + 36 = 49, whose root is 7. The negative component also shows that signs drop out.
    EXPECT_EQ(vecLength(vec3(2, -3, 6)), 7.0f);
    EXPECT_EQ(vecLength(vec4(1, 1, -1, 1)), 2.0f);
    EXPECT_EQ(vecLength(vec2(0, 0)), 0.0f);
    EXPECT_EQ(vecDistance(vec2(1, 1), vec2(4, 5)), 5.0f);
    EXPECT_EQ(vecDistance(vec3(1, 2, 3), vec3(1, 2, 3)), 0.0f);
}

TEST(VecLength, NeitherUnderflowsNorOverflowsForExtremeComponents) {
    // In single precision the squares would flush to 0 or overflow to infinity.
    const vec2 tiny(1e-30f, 1e-30f);
    // The square of 1e-30 is 1e-60, far below the smallest float, so the expected value is taken
    // in double and rounded once at the end.
    EXPECT_FLOAT_EQ(vecLength(tiny), static_cast<float>(std::hypot(double{tiny.x()}, double{tiny.y()})));
    const vec2 huge(3e30f, 4e30f);
    EXPECT_FLOAT_EQ(vecLength(huge), 5e30f);
    // A length that fell to 0 would make this look like the zero vector, which is returned
    // unchanged, and the result would be (1e-30, 0).
    EXPECT_EQ(vecNormalized(vec2(1e-30f, 0)), vec2(1, 0));
}

TEST(VecNormalized, ScalesToUnitLengthAndLeavesZeroAlone) {
    const vec2 n = vecNormalized(vec2(3, 4));
    EXPECT_FLOAT_EQ(n.x(), 0.6f);
    EXPECT_FLOAT_EQ(n.y(), 0.8f);

    const vec4 v(1, 2, 3, 4);
    const vec4 unit = vecNormalized(v);
    for (std::size_t i = 0; i < 4; ++i) {
        // The squares 1 + 4 + 9 + 16 add up to 30.
        EXPECT_FLOAT_EQ(unit[i], static_cast<float>(v[i] / std::sqrt(30.0)));
    }

    // Dividing by the length would be 0 / 0 and give NaN, so a zero vector has to be handled
    // apart.
    EXPECT_EQ(vecNormalized(vec2(0, 0)), vec2(0, 0));
    EXPECT_EQ(vecNormalized(vec3(0, 0, 0)), vec3(0, 0, 0));

    // One NaN component makes the length NaN, and dividing by it spreads NaN to the other
    // component too.
    const vec2 unset = vecNormalized(vec2(quietNaN, 1));
    EXPECT_TRUE(std::isnan(unset.x()));
    EXPECT_TRUE(std::isnan(unset.y()));
}

TEST(VecIsFinite, RejectsNaNAndInfinityInAnyComponent) {
    struct Case {
        vec4 value;
        bool finite;
    };
    // The largest float, the smallest denormal and -0 still count as finite. Each NaN or infinity
    // below sits in a different place from its neighbours, so no component may be skipped.
    const Case cases[] = {
        {vec4(0, 0, 0, 0), true},
        {vec4(std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
              std::numeric_limits<float>::denorm_min(), -0.0f),
         true},
        {vec4(), false},
        {vec4(1, 2, 3, quietNaN), false},
        {vec4(infinity, 2, 3, 4), false},
        {vec4(1, -infinity, 3, 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(vecIsFinite(c.value), c.finite) << c.value;

    EXPECT_FALSE(vecIsFinite(vec2()));
    EXPECT_FALSE(vecIsFinite(vec2(1, infinity)));
    EXPECT_TRUE(vecIsFinite(vec2(0, 0)));
    EXPECT_FALSE(vecIsFinite(vec3(0, quietNaN, 0)));
}

TEST(VecCompare, FirstOrderedDifferenceDecides) {
    struct Case {
        vec4 a, b;
        int expected;
    };
    // In the case with NaN against 0, the first pair is passed over and 1 against 2 decides,
    // giving -1. A result of 0 therefore means that no pair differed in order, not that the
    // vectors are equal: an unset vector compares as 0 with (1, 2, 3, 4).
    const Case cases[] = {
        {vec4(1, 2, 3, 4), vec4(1, 2, 3, 4), 0},
        {vec4(1, 0, 0, 0), vec4(0, 9, 9, 9), 1},
        {vec4(1, 1, 1, 1), vec4(1, 1, 1, 2), -1},
        // An unordered pair is skipped, never decisive.
        {vec4(quietNaN, 1, 0, 0), vec4(0, 2, 0, 0), -1},
        {vec4(1, 1, 1, quietNaN), vec4(1, 1, 1, 0), 0},
        {vec4(), vec4(1, 2, 3, 4), 0},
        {vec4(-0.0f, 0, 0, 0), vec4(0, 0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vecCompare(c.a, c.b), c.expected) << c.a << " against " << c.b;
        // Swapping the operands must flip the sign, so each row of the table is tested in both
        // directions.
        EXPECT_EQ(vecCompare(c.b, c.a), -c.expected) << c.b << " against " << c.a;
    }

    EXPECT_EQ(vecCompare(vec3(quietNaN, 1, 0), vec3(0, 2, 0)), -1);
    EXPECT_EQ(vecCompare(vec3(0, 0, 1), vec3(0, 0, -1)), 1);
}

TEST(VecCompare, IntegersCompareWithTheirOwnSignedness) {
    EXPECT_EQ(vecCompare(vec4i(-1, 0, 0, 0), vec4i(1, 0, 0, 0)), -1);
    // The difference of these two values does not fit into an int, so the order has to come from
    // comparing and not from subtracting.
    EXPECT_EQ(vecCompare(vec4i(0, 0, 0, std::numeric_limits<int>::min()),
                         vec4i(0, 0, 0, std::numeric_limits<int>::max())),
              -1);
    EXPECT_EQ(vecCompare(vec4i(3, 4, 5, 6), vec4i(3, 4, 5, 6)), 0);

    // Read as a signed number the largest unsigned value would be -1 and would sort before 1.
    EXPECT_EQ(vecCompare(vec2u(std::numeric_limits<std::uint32_t>::max(), 0), vec2u(1, 0)), 1);
    EXPECT_EQ(vecCompare(vec2u(5, 0), vec2u(5, 1)), -1);
    EXPECT_EQ(vecCompare(vec2u(5, 1), vec2u(5, 1)), 0);
}

TEST(VectorOrdering, SortedContainersUseTheComparison) {
    // (1, 0, 0, 0) is given twice and kept once, so four values leave three in the set.
    const std::set<vec4i> rectangles{vec4i(1, 0, 0, 0), vec4i(-1, 5, 0, 0), vec4i(-1, 0, 0, 0),
                                     vec4i(1, 0, 0, 0)};
    const std::vector<vec4i> sorted(rectangles.begin(), rectangles.end());
    EXPECT_EQ(sorted, (std::vector<vec4i>{vec4i(-1, 0, 0, 0), vec4i(-1, 5, 0, 0), vec4i(1, 0, 0, 0)}));

    std::map<vec2u, int> byKey{{vec2u(0xFFFFFFFFu, 0), 1}, {vec2u(1, 0), 2}};
    // The key (1, 0) was inserted second but sorts first, because 0xFFFFFFFF counts as a large
    // unsigned number.
    EXPECT_EQ(byKey.begin()->second, 2);

    std::vector<vec3> points{vec3(2, 0, 0), vec3(1, 5, 0), vec3(1, 2, 0)};
    std::sort(points.begin(), points.end());
    EXPECT_EQ(points, (std::vector<vec3>{vec3(1, 2, 0), vec3(1, 5, 0), vec3(2, 0, 0)}));
    EXPECT_TRUE(vec4(0, 0, 0, 1) < vec4(0, 0, 0, 2));
}

TEST(VectorEquality, IntegerVectorsAreEqualWhenEveryComponentIs) {
    const vec4i rectangle(1, 2, 3, 4);
    EXPECT_TRUE(vecEquals(rectangle, vec4i(1, 2, 3, 4)));
    EXPECT_EQ(rectangle, vec4i(1, 2, 3, 4));
    for (std::size_t i = 0; i < 4; ++i) {
        vec4i other = rectangle;
        // No component of the rectangle is 0, so changing the sign always makes a different value.
        other[i] = -other[i];
        EXPECT_FALSE(vecEquals(rectangle, other)) << "component " << i;
        EXPECT_NE(rectangle, other) << "component " << i;
    }

    EXPECT_EQ(vec2u(7, 0xFFFFFFFFu), vec2u(7, 0xFFFFFFFFu));
    EXPECT_NE(vec2u(7, 0xFFFFFFFFu), vec2u(7, 0xFFFFFFFEu));
    EXPECT_NE(vec2u(7, 1), vec2u(8, 1));

    // An unset float vector equals nothing, not even another unset one.
    EXPECT_NE(vec2(), vec2());
}

TEST(VecToString, ListsComponentsInSquareBrackets) {
    struct Case {
        std::string actual;
        const char* expected;
    };
    // Floats show six significant digits, as a stream does by default: 100000 is written out,
    // 1000000 becomes 1e+06 and 123456792 becomes 1.23457e+08. Integers are printed in full.
    const Case cases[] = {
        {vecToString(vec3(1, 0.5f, 2)), "[1, 0.5, 2]"},
        {vecToString(vec4(0.1f, 100000, 1000000, quietNaN)), "[0.1, 100000, 1e+06, nan]"},
        {vecToString(vec4i(0, 0, 32, 32)), "[0, 0, 32, 32]"},
        {vecToString(vec2(3.14159265f, 1.2345678e-5f)), "[3.14159, 1.23457e-05]"},
        {vecToString(vec3(-infinity, 123456792, -0.000123f)), "[-inf, 1.23457e+08, -0.000123]"},
        {vecToString(vec2i(-5, std::numeric_limits<int>::min())), "[-5, -2147483648]"},
        {vecToString(vec2u(0xFFFFFFFFu, 0)), "[4294967295, 0]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);

    std::ostringstream out;
    // The stream operator must give the same text as vecToString.
    out << vec3(1, 0.5f, 2) << ' ' << vec4i(1, -2, 3, -4);
    EXPECT_EQ(out.str(), "[1, 0.5, 2] [1, -2, 3, -4]");
}

TEST(Mat4Builders, AssignEveryElement) {
    // Add a new builder to this list to have it checked for elements it leaves unset. The index in
    // a failure message is the position in this list, counted from 0.
    const mat4 built[] = {
        mat4Identity(),
        mat4Translation(1, 2, 3),
        mat4Translation(vec3(1, 2, 3)),
        mat4Scaling(2, 3, 4),
        mat4RotationZ(0.3),
        mat4Orthographic(0, 960, 540, 0, 0, 960),
        mat4Perspective(-1, 1, -1, 1, 1, 10),
        quatToMat4(quatFromEuler(0.1f, 0.2f, 0.3f)),
        mat4TranslationOnly(mat4Scaling(2, 2, 2)),
    };
    for (std::size_t i = 0; i < std::size(built); ++i) {
        EXPECT_TRUE(allFinite(built[i])) << "builder " << i;
    }
}

TEST(Mat4Builders, PlaceTheirValues) {
    expectNear(mat4Identity(), identity, 0);
    // The offsets stand in the fourth column, so a matrix is applied to a column vector on its
    // right.
    const mat4 translation = rows({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1});
    expectNear(mat4Translation(1, 2, 3), translation, 0);
    expectNear(mat4Translation(vec3(1, 2, 3)), translation, 0);
    expectNear(mat4Scaling(2, 3, 4), rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0);
}

TEST(Mat4RotationZ, RotatesCounterClockwiseByTheAngle) {
    for (const double angle : {0.0, 0.5, std::numbers::pi / 2, -2.0, std::numbers::pi}) {
        const float c = static_cast<float>(std::cos(angle));
        const float s = static_cast<float>(std::sin(angle));
        SCOPED_TRACE(angle);
        // The tolerance of 0 requires sine and cosine to be taken in double and rounded to float
        // afterwards. Rounding the angle first could change the last bit.
        expectNear(mat4RotationZ(angle), rows({c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0);
    }
    // In double the cosine of pi / 2 is about 6e-17 and not 0, so this one needs a small
    // tolerance.
    expectNear(mat4RotationZ(std::numbers::pi / 2) * vec4(1, 0, 0, 1), vec4(0, 1, 0, 1), 1e-7f);
}

TEST(Mat4Multiply, AppliesTheRightOperandFirst) {
    const mat4 translate = mat4Translation(1, 2, 3);
    const mat4 scale = mat4Scaling(2, 2, 2);
    // Scaling comes first: (2, 2, 2) moved by (1, 2, 3) is (3, 4, 5). In the other order (2, 3, 4)
    // is doubled to (4, 6, 8).
    EXPECT_EQ(mat4MulVec4(mat4Multiply(translate, scale), vec4(1, 1, 1, 1)), vec4(3, 4, 5, 1));
    EXPECT_EQ((scale * translate) * vec4(1, 1, 1, 1), vec4(4, 6, 8, 1));
}

TEST(Mat4Multiply, KnownProducts) {
    const mat4 a = rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const mat4 b = rows({1, 0, 0, 1, 0, 2, 0, 0, 0, 0, 3, 0, 1, 0, 0, 4});
    // The first row of a times the last column of b is 1 x 1 + 4 x 4 = 17, the fourth value here.
    const mat4 ab = rows({5, 4, 9, 17, 13, 12, 21, 37, 21, 20, 33, 57, 29, 28, 45, 77});
    expectNear(mat4Multiply(a, b), ab, 0);
    expectNear(a * b, ab, 0);
    EXPECT_EQ(mat4MulVec4(a, vec4(1, 0, -1, 2)), vec4(6, 14, 22, 30));
}

TEST(MatrixProducts, SumInSinglePrecisionInIndexOrder) {
    // 1 + 1e8 rounds back to 1e8 in float, so the terms cancel to 0; another
    // order or a wider sum would give 1.
    const mat4 m = rows({1, 1e8f, -1e8f, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_EQ(mat4MulVec4(m, vec4(1, 1, 1, 1)).x(), 0.0f);
    // Each column of the second matrix is all ones, so element (0, 2) is the same sum 1 + 1e8 -
    // 1e8 + 0 as above.
    EXPECT_EQ(mat4Multiply(m, rows({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}))(0, 2), 0.0f);

    const float values[] = {1, 1e8f, -1e8f, 0, 1, 0, 0, 0, 1};
    const mat3 n = mat3FromArray(values);
    EXPECT_EQ(mat3MulVec3(n, vec3(1, 1, 1)).x(), 0.0f);
    const float ones[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(mat3Multiply(n, mat3FromArray(ones))(0, 1), 0.0f);
}

TEST(Mat4Inverse, TimesTheMatrixGivesTheIdentity) {
    // The last row is not 0, 0, 0, 1, so a shortcut that only inverts affine transforms would fail
    // here.
    const mat4 m = rows({2, 1, 0, 1, 1, 3, 1, 0, 0, 1, 4, 1, 1, 0, 1, 5});
    const mat4 inverse = mat4Inverse(m);
    expectNear(m * inverse, identity, 1e-6f);
    expectNear(inverse * m, identity, 1e-6f);

    const mat4 transform = mat4Translation(10, -20, 5) * mat4RotationZ(0.8) * mat4Scaling(2, 0.5f, 3);
    expectNear(transform * mat4Inverse(transform), identity, 1e-5f);

    // The reciprocals of 1, 2, 4 and 8 are exact in binary, so these inverses must come out
    // without any rounding error.
    expectNear(mat4Inverse(mat4Translation(1, 2, 3)), mat4Translation(-1, -2, -3), 0);
    expectNear(mat4Inverse(mat4Scaling(2, 4, 8)), mat4Scaling(0.5f, 0.25f, 0.125f), 0);
    const float c = static_cast<float>(std::cos(0.5));
    const float s = static_cast<float>(std::sin(0.5));
    // The inverse of a rotation is its transpose, so the two sines change places.
    expectNear(mat4Inverse(mat4RotationZ(0.5)), rows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
               1e-7f);
}

TEST(Mat4Inverse, SecondFormWritesIntoItsArgumentEvenWhenItIsTheInput) {
    const mat4 m = rows({2, 1, 0, 1, 1, 3, 1, 0, 0, 1, 4, 1, 1, 0, 1, 5});
    const mat4 expected = mat4Inverse(m);

    mat4 out;
    const mat4& returned = mat4Inverse(m, out);
    EXPECT_EQ(&returned, &out);
    expectNear(out, expected, 0);

    mat4 inPlace = m;
    // Input and output are the same matrix. Elements written before all inputs were read would
    // spoil the later ones, so the result has to be complete before it is stored.
    mat4Inverse(inPlace, inPlace);
    expectNear(inPlace, expected, 0);
}

TEST(Mat4Inverse, ZeroRowGivesNonFiniteElementsWithoutThrowing) {
    // The determinant is 0, so each element is a cofactor times infinity: NaN
    // where the cofactor is 0, infinite where it is not.
    const mat4 singular = rows({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 1, 3, 2, 5});
    mat4 inverse;
    EXPECT_NO_THROW(inverse = mat4Inverse(singular));
    // A finite value here would mean that the zero determinant was replaced or the division
    // skipped. Callers have to test the result themselves, since nothing is thrown.
    for (float e : inverse.elements) EXPECT_FALSE(std::isfinite(e)) << e;
}

TEST(Mat4TranslationOnly, KeepsTheTranslationColumnAlone) {
    const mat4 transform = mat4Translation(1, 2, 3) * mat4RotationZ(0.7) * mat4Scaling(2, 2, 2);
    // The translation is the leftmost factor and so stays untouched by rotation and scale, which
    // is why the comparison can be exact.
    expectNear(mat4TranslationOnly(transform), mat4Translation(1, 2, 3), 0);
}

TEST(Projections, OrthographicMapsTheViewBoxToClipSpace) {
    struct Case {
        mat4 projection;
        vec4 point, clip;
    };
    // The arguments are left, right, bottom, top, near, far. The view looks along negative z, so
    // the visible depth runs from 0 to -960 and z = -480 lands on 0.
    const mat4 screen = mat4Orthographic(0, 960, 540, 0, 0, 960);
    const mat4 centred = mat4Orthographic(-2, 2, -1, 1, 1, 3);
    const Case cases[] = {
        // Bottom greater than top: y points down, the top-left corner is (-1, 1).
        {screen, vec4(0, 0, 0, 1), vec4(-1, 1, -1, 1)},
        {screen, vec4(960, 540, 0, 1), vec4(1, -1, -1, 1)},
        {screen, vec4(480, 270, -480, 1), vec4(0, 0, 0, 1)},
        {screen, vec4(0, 0, -960, 1), vec4(-1, 1, 1, 1)},
        {centred, vec4(2, 1, -1, 1), vec4(1, 1, -1, 1)},
        {centred, vec4(-2, -1, -3, 1), vec4(-1, -1, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vecToString(c.point));
        expectNear(c.projection * c.point, c.clip, 1e-6f);
    }
}

TEST(Projections, PerspectiveMapsTheFrustumCornersToTheCube) {
    struct Case {
        mat4 projection;
        vec4 point, clip;
    };
    const mat4 symmetric = mat4Perspective(-1, 1, -1, 1, 1, 10);
    const mat4 offCentre = mat4Perspective(0, 2, 0, 1, 1, 3);
    // The clip values are from before the division by w, and w equals -z. The point (10, 10, -10)
    // gives (10, 10, 10, 10), which divides to the corner (1, 1, 1). The off-centre far corner is
    // the near corner (2, 1) times 3.
    const Case cases[] = {
        {symmetric, vec4(-1, -1, -1, 1), vec4(-1, -1, -1, 1)},
        {symmetric, vec4(10, 10, -10, 1), vec4(10, 10, 10, 10)},
        {offCentre, vec4(0, 0, -1, 1), vec4(-1, -1, -1, 1)},
        {offCentre, vec4(2, 1, -1, 1), vec4(1, 1, -1, 1)},
        {offCentre, vec4(6, 3, -3, 1), vec4(3, 3, 3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vecToString(c.point));
        expectNear(c.projection * c.point, c.clip, 1e-5f);
    }
}

TEST(Mat3, FromArrayIsRowMajorAndProductsFollow) {
    // The tenth value is surplus: only the first nine are read, so 99 must not turn up in the
    // matrix.
    const float values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 99};
    const mat3 m = mat3FromArray(values);
    EXPECT_EQ(m(0, 0), 1);
    EXPECT_EQ(m(0, 2), 3);
    EXPECT_EQ(m(1, 0), 4);
    EXPECT_EQ(m(2, 1), 8);
    EXPECT_EQ(m(2, 2), 9);
    EXPECT_EQ(mat3ToString(m), "[[1, 2, 3], [4, 5, 6], [7, 8, 9]]");

    const float swapValues[] = {2, 0, 1, 0, 1, 0, 1, 0, 0};
    // The first row (1, 2, 3) meets the columns (2, 0, 1), (0, 1, 0) and (1, 0, 0) and gives 5, 2,
    // 1.
    EXPECT_EQ(mat3ToString(m * mat3FromArray(swapValues)), "[[5, 2, 1], [14, 5, 4], [23, 8, 7]]");
    EXPECT_EQ(mat3MulVec3(m, vec3(1, -1, 2)), vec3(5, 11, 17));
    EXPECT_EQ(m * vec3(1, -1, 2), vec3(5, 11, 17));
}

TEST(Mat3, FromArrayOfFewerThanNineValuesThrowsNamingIndexAndLength) {
    const float eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    try {
        mat3FromArray(eight);
        FAIL() << "eight values were accepted";
    } catch (const std::out_of_range& e) {
        // Eight values fill the indexes 0 to 7, so the first one missing is index 8, the same
        // number as the length.
        EXPECT_NE(std::string(e.what()).find("index 8"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("length 8"), std::string::npos) << e.what();
    }
    EXPECT_THROW(mat3FromArray({}), std::out_of_range);
}

TEST(Mat3, TextFormListsTheRows) {
    const float values[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const mat3 identity3 = mat3FromArray(values);
    EXPECT_EQ(mat3ToString(identity3), "[[1, 0, 0], [0, 1, 0], [0, 0, 1]]");
    std::ostringstream out;
    out << identity3;
    EXPECT_EQ(out.str(), "[[1, 0, 0], [0, 1, 0], [0, 0, 1]]");
}

TEST(Quaternion, ZeroAnglesGiveTheIdentity) {
    const quat q = quatFromEuler(0, 0, 0);
    EXPECT_EQ(q.w(), 1);
    EXPECT_EQ(q.x(), 0);
    EXPECT_EQ(q.y(), 0);
    EXPECT_EQ(q.z(), 0);
    expectNear(quatToMat4(q), identity, 0);
}

TEST(Quaternion, SingleAxisRotationsAreTheHalfAngleForm) {
    const float angle = 1.2f;
    // The expected values use half the angle: for 1.2 the real part is cos 0.6, about 0.825, and
    // the axis part is sin 0.6, about 0.565.
    const float c = static_cast<float>(std::cos(angle / 2.0));
    const float s = static_cast<float>(std::sin(angle / 2.0));
    struct Case {
        quat actual;
        std::array<float, 4> wxyz;
    };
    const Case cases[] = {
        {quatFromEuler(angle, 0, 0), {c, s, 0, 0}},
        {quatFromEuler(0, angle, 0), {c, 0, s, 0}},
        {quatFromEuler(0, 0, angle), {c, 0, 0, s}},
    };
    for (const Case& k : cases) {
        for (std::size_t i = 0; i < 4; ++i) {
            // The components are stored with w first, then x, y, z. Storing w last would fail
            // already for the rotation about X.
            EXPECT_NEAR(k.actual.components[i], k.wxyz[i], 1e-7f) << "component " << i;
        }
    }
}

TEST(Quaternion, MatrixRotatesXThenYThenZ) {
    // Besides single axes, the list mixes all three and includes a quarter turn about Y, where the
    // X and Z turns act about the same line.
    const std::array<float, 3> anglesList[] = {
        {0.3f, 0, 0}, {0, -0.7f, 0}, {0, 0, 2.5f}, {0.4f, 1.1f, -0.6f}, {-2, 0.5f, 3}, {pi / 2, pi / 2, 0},
    };
    for (const auto& [rx, ry, rz] : anglesList) {
        SCOPED_TRACE(vecToString(vec3(rx, ry, rz)));
        // The rightmost factor acts first on a vector, so this product turns about X, then Y, then
        // Z.
        const Mat3d expected = rotationZ(rz) * rotationY(ry) * rotationX(rx);
        const mat4 actual = quatToMat4(quatFromEuler(rx, ry, rz));
        // Starting from the identity supplies the fourth row and column, which the 3 x 3 loop does
        // not write.
        mat4 expected4 = identity;
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 3; ++c) {
                expected4(r, c) = static_cast<float>(expected[r][c]);
            }
        }
        expectNear(actual, expected4, 1e-6f);
    }
}

TEST(Quaternion, QuarterTurnAboutZMatchesMat4RotationZ) {
    const mat4 fromQuat = quatToMat4(quatFromEuler(0, 0, pi / 2));
    // Ties both ways of building a rotation to the same direction of turn. The tolerance is needed
    // because the quaternion path starts from pi rounded to float.
    expectNear(fromQuat, mat4RotationZ(std::numbers::pi / 2), 1e-6f);
    expectNear(fromQuat * vec4(1, 0, 0, 1), vec4(0, 1, 0, 1), 1e-6f);
}
