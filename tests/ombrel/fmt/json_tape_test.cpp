// The tape fast path against the element-by-element reading of the same
// arrays, on every array and vector member of every puppet model the tests,
// the fuzz seeds and regressions and the shipped content hold.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/fmt/json.hpp"
#include "platform/file.hpp"

namespace {

namespace fs = std::filesystem;
using omath::vec2;
using ombrel::json::Document;
using ombrel::json::Value;

// The JSON model of a puppet file, or the whole text of a JSON file.
std::string modelText(const fs::path& path) {
    // A puppet file holds eight magic bytes, a four-byte length at offset 8 and the JSON text from
    // offset 12. A file without the magic, or shorter than 12 bytes, is returned whole.
    const auto bytes = platform::readFile(path.string());
    // The explicit length 8 keeps the zero byte in the view; built from the pointer alone it would
    // end after seven characters.
    constexpr std::string_view magic{"TRNSRTS\0", 8};
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0) {
        // Big-endian: the bytes 0, 0, 1, 2 give 258. Each byte is widened before its shift, so a
        // first byte of 128 or more cannot run into the sign bit of an int.
        const std::size_t length = std::size_t{bytes[8]} << 24 | std::size_t{bytes[9]} << 16 |
                                   std::size_t{bytes[10]} << 8 | std::size_t{bytes[11]};
        // A length larger than the file, as a damaged input may carry, takes just the bytes that
        // are there. The size check above keeps the subtraction from wrapping.
        const std::size_t available = std::min(length, bytes.size() - 12);
        return std::string(reinterpret_cast<const char*>(bytes.data()) + 12, available);
    }
    return std::string(bytes.begin(), bytes.end());
}

std::vector<fs::path> corpus() {
    const fs::path root = fs::path(OMBREL_FIXTURE_DIR) / ".." / ".." / "..";
    std::vector<fs::path> files;
    for (const fs::path& folder :
         {root / "tests/ombrel/fixtures", root / "fuzz/seeds/puppet", root / "fuzz/regressions/puppet",
          root / "content/chars", root / "tools/puppets"}) {
        // directory_iterator throws on a missing folder, so a checkout without one of them goes on
        // with the rest.
        if (!fs::is_directory(folder)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const fs::path& path = entry.path();
            // Both fuzz folders are named "puppet", so their entries are taken whatever the
            // extension; the other folders give .json and .puppet files alone.
            if (path.extension() == ".json" || path.extension() == ".puppet" ||
                folder.filename() == "puppet") {
                files.push_back(path);
            }
        }
    }
    return files;
}

// Comparing bits tells -0.0 from 0.0 and lets a NaN equal itself, neither of which a float
// comparison does.
std::vector<std::uint64_t> bitsOf(const std::vector<vec2>& values) {
    std::vector<std::uint64_t> out;
    for (const vec2& v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
    return out;
}

std::vector<std::uint32_t> bitsOf(const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    for (const float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
}

// The result means something only when ok comes back true, so callers test ok before they keep the
// number.
float throughDouble(Value number, bool& ok) {
    double d = 0;
    ok = number.asDouble(d);
    return static_cast<float>(d);
}

// The element-by-element readings, each refusing exactly what the fast path
// documents it refuses.
// Appends every element as `read` takes it; one it refuses refuses the array.
template <class E, class Read>
bool eachElement(Value array, std::vector<E>& out, Read read) {
    // Collected apart from out, so a refusal at a late element leaves out as it came.
    std::vector<E> taken;
    for (const Value element : array.elements()) {
        E value{};
        if (!read(element, value)) return false;
        taken.push_back(value);
    }
    out.insert(out.end(), taken.begin(), taken.end());
    return true;
}

bool numbers(Value array, std::vector<float>& out) {
    return eachElement(array, out, [](Value element, float& value) {
        bool ok = false;
        value = throughDouble(element, ok);
        return ok;
    });
}

bool bools(Value array, std::vector<bool>& out) {
    return eachElement(array, out, [](Value element, bool& value) { return element.asBool(value); });
}

// The range is checked before the cast, which would otherwise turn -1 into 65535 and 65536 into 0.
bool indices(Value array, std::vector<std::uint16_t>& out) {
    return eachElement(array, out, [](Value element, std::uint16_t& value) {
        std::int64_t index = 0;
        if (!element.asInt64(index) || index < 0 || index > 65535) return false;
        value = static_cast<std::uint16_t>(index);
        return true;
    });
}

// [1,2,3,4] gives (1,2) and (3,4); [1,2,3] is refused for its odd count, before anything reaches
// out.
bool numberPairs(Value array, std::vector<vec2>& out) {
    std::vector<float> flat;
    if (!numbers(array, flat) || flat.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < flat.size(); i += 2) out.emplace_back(flat[i], flat[i + 1]);
    return true;
}

// In [[1,2],[3]] the first pair is already collected when the second is refused, which is why
// pairs is copied to out only at the end.
bool pairArrays(Value array, std::vector<vec2>& out) {
    std::vector<vec2> pairs;
    for (const Value pair : array.elements()) {
        std::vector<float> two;
        if (!pair.isArray()) return false;
        for (const Value element : pair.elements()) {
            bool ok = false;
            two.push_back(throughDouble(element, ok));
            if (!ok) return false;
        }
        if (two.size() != 2) return false;
        pairs.emplace_back(two[0], two[1]);
    }
    out.insert(out.end(), pairs.begin(), pairs.end());
    return true;
}

// Unlike the array readings above, this one never refuses. A component that cannot be read keeps
// its starting value and still uses up its place: [1,[2]] read over (11,-12) gives (1,-12).
// Elements past the vector's size are ignored.
template <class V>
V vecOf(Value object, std::string_view key, V out) {
    std::size_t i = 0;
    for (const Value element : object.member(key).elements()) {
        if (i == V::size()) break;
        float component = 0;
        if (ombrel::json::readFloat(element, component)) out[i] = component;
        ++i;
    }
    return out;
}

template <class V>
std::vector<std::uint32_t> componentBits(const V& v) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < V::size(); ++i) out.push_back(std::bit_cast<std::uint32_t>(v[i]));
    return out;
}

// Tallies how often each fast reader took an array. Without it, a reader that refused everything,
// matched by an element reading that did the same, would pass every comparison.
struct Counts {
    std::size_t arrays = 0;
    std::size_t pairsTaken = 0;
    std::size_t pairArraysTaken = 0;
    std::size_t indicesTaken = 0;
    std::size_t numbersTaken = 0;
    std::size_t boolsTaken = 0;
    std::size_t vectors = 0;
};

// Runs each fast reader and its element-by-element twin on the same array from the same starting
// content; both the verdict and the output must agree. The caller passes arrays only. A failed
// ASSERT_EQ leaves this function alone, so the walk still reaches the other arrays.
void compareArray(Value array, Counts& counts) {
    ++counts.arrays;
    // Something before, which a refusal must leave as it was.
    const std::vector<vec2> before{vec2(-3.5f, 9.25f)};
    std::vector<vec2> fast = before;
    std::vector<vec2> slow = before;
    const bool fastPairs = ombrel::json::appendNumberPairs(array, fast);
    ASSERT_EQ(fastPairs, numberPairs(array, slow));
    EXPECT_EQ(bitsOf(fast), fastPairs ? bitsOf(slow) : bitsOf(before));
    counts.pairsTaken += fastPairs;

    fast = before;
    slow = before;
    const bool fastPairArrays = ombrel::json::appendPairArrays(array, fast);
    ASSERT_EQ(fastPairArrays, pairArrays(array, slow));
    EXPECT_EQ(bitsOf(fast), bitsOf(slow));
    counts.pairArraysTaken += fastPairArrays;

    std::vector<std::uint16_t> fastIndices{7};
    std::vector<std::uint16_t> slowIndices{7};
    const bool fastIndex = ombrel::json::appendIndices(array, fastIndices);
    ASSERT_EQ(fastIndex, indices(array, slowIndices));
    EXPECT_EQ(fastIndices, slowIndices);
    counts.indicesTaken += fastIndex;

    std::vector<float> fastNumbers{-0.5f};
    std::vector<float> slowNumbers{-0.5f};
    const bool fastNumber = ombrel::json::appendNumbers(array, fastNumbers);
    ASSERT_EQ(fastNumber, numbers(array, slowNumbers));
    EXPECT_EQ(bitsOf(fastNumbers), bitsOf(slowNumbers));
    counts.numbersTaken += fastNumber;

    std::vector<bool> fastBools{true};
    std::vector<bool> slowBools{true};
    const bool fastBool = ombrel::json::appendBools(array, fastBools);
    ASSERT_EQ(fastBool, bools(array, slowBools));
    EXPECT_EQ(fastBools, slowBools);
    counts.boolsTaken += fastBool;
}

// Reads the member both as two and as three components, whatever its real length, so arrays too
// short and too long for the vector are covered. The starting values all differ, so a component
// left alone or put in the wrong place shows.
void compareVectors(Value object, std::string_view key, Counts& counts) {
    ++counts.vectors;
    const omath::vec2 start2(11.0f, -12.0f);
    const omath::vec3 start3(13.0f, -14.0f, 15.0f);
    omath::vec2 fast2 = start2;
    omath::vec3 fast3 = start3;
    ombrel::json::readVec(object, key, fast2);
    ombrel::json::readVec(object, key, fast3);
    EXPECT_EQ(componentBits(fast2), componentBits(vecOf(object, key, start2))) << key;
    EXPECT_EQ(componentBits(fast3), componentBits(vecOf(object, key, start3))) << key;
}

// Visits nested arrays too: [[1,2],[3,4]] counts as three arrays, the outer one taken as an array
// of pairs and the two inner ones as flat pairs. The recursion goes as deep as the document is
// nested.
void compareAll(Value value, Counts& counts) {
    if (value.isArray()) {
        compareArray(value, counts);
        for (const Value element : value.elements()) compareAll(element, counts);
    } else if (value.isObject()) {
        for (const ombrel::json::Member member : value.members()) {
            // The key is looked up again on both sides, so with a repeated key both read the same
            // member, not necessarily this one.
            if (member.value.isArray()) compareVectors(value, member.key, counts);
            compareAll(member.value, counts);
        }
    }
}

TEST(JsonTapePath, ReadsEveryCorpusArrayAsTheElementsDo) {
    const std::vector<fs::path> files = corpus();
    Counts counts;
    std::size_t parsed = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        const std::string text = modelText(path);
        // Damaged inputs that are not JSON at all have no arrays to compare.
        try {
            // Raised only after parse returns, so a file that is not JSON does not count towards
            // the minimum below.
            const Document doc = Document::parse(text);
            ++parsed;
            compareAll(doc.root(), counts);
        } catch (const ombrel::json::Error&) {}
    }
    // The corpus is there and holds every shape the fast path takes.
    EXPECT_GE(parsed, 15u);
    EXPECT_GT(counts.pairsTaken, 0u);
    EXPECT_GT(counts.pairArraysTaken, 0u);
    EXPECT_GT(counts.indicesTaken, 0u);
    EXPECT_GT(counts.numbersTaken, 0u);
    EXPECT_GT(counts.boolsTaken, 0u);
    EXPECT_GT(counts.vectors, 0u);
    // Arrays it refuses as well: not every array is each of the three shapes.
    EXPECT_GT(counts.arrays, counts.pairsTaken);
    EXPECT_GT(counts.arrays, counts.indicesTaken);
}

}  // namespace
