/*
 * Checks the JSON layer from parsing through typed reading to writing, mostly with tables of
 * literal texts and the value, refusal or message each must give. Each case parses its own
 * Document and reads Values from it while it is alive. Readers that return a Status leave it empty
 * on success; malformed text and missing required members raise exceptions instead. Outputs start
 * at a recognisable value or with a leading element, so that a refusal that still writes is
 * noticed. Written text is parsed again to show that the two directions agree.
 */
#include "ombrel/fmt/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using ombrel::json::Document;
using ombrel::json::Status;
using ombrel::json::Value;

constexpr float inf = std::numeric_limits<float>::infinity();

// One text and the float it must read as. A NaN in expected stands for any NaN.
struct FloatCase {
    const char* json;
    float expected;  // NaN: expect NaN
    bool negativeSign = false;
};

TEST(JsonFloats, ReadsNumbersNullAndTheExactNonFiniteForms) {
    const FloatCase cases[] = {
        {"1.5", 1.5f},
        {"-2", -2.0f},
        {"1e3", 1000.0f},
        {"\"1.5\"", 1.5f},
        {"\"-0.25\"", -0.25f},
        {"null", NAN},
        {"\"nan\"", NAN},
        {"\"-nan\"", NAN},
        {"\"NaN\"", NAN},
        {"\"NAN\"", NAN},
        {"\"+nan\"", NAN},
        {"\"inf\"", inf},
        {"\"+inf\"", inf},
        {"\"INF\"", inf},
        {"\"+Inf\"", inf},
        {"\"-inf\"", -inf},
        {"\"-Inf\"", -inf},
        {"\"-INF\"", -inf},
        {"4294967295", 4294967295.0f},
    };
    for (const FloatCase& c : cases) {
        const Document doc = Document::parse(c.json);
        // No case expects 7, so a reader that reports success without writing fails too.
        float out = 7.0f;
        ASSERT_FALSE(ombrel::json::readValue(doc.root(), out).has_value()) << c.json;
        // NaN is unequal to everything, itself included, so it needs its own check.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(out)) << c.json;
        } else {
            EXPECT_EQ(out, c.expected) << c.json;
        }
    }
}

// "nAn" and "iNf" show that the accepted spellings are a fixed set, not a match that ignores case.
// "1.5x" shows that a string must be a number to its end, not just begin with one.
TEST(JsonFloats, RefusesOtherTextsAndKindsLeavingTheField) {
    for (const char* json :
         {"\"abc\"", "\"\"", "\"Infinity\"", "\"nAn\"", "\"1.5x\"", "\"iNf\"", "true", "[1]", "{}"}) {
        const Document doc = Document::parse(json);
        float out = 7.0f;
        const Status status = ombrel::json::readValue(doc.root(), out);
        EXPECT_TRUE(status.has_value()) << json;
        EXPECT_EQ(out, 7.0f) << json;
    }
}

TEST(JsonFloats, WritesShortestRoundTripAndStringsForNonFinite) {
    using ombrel::json::FloatStyle;
    using ombrel::json::floatText;
    // The sign bit, all exponent bits and the top fraction bit are set: a quiet NaN with a minus
    // sign.
    const float negativeNan = std::bit_cast<float>(0xFFC00000u);
    EXPECT_EQ(floatText(0.1f), "0.1");
    // Eight digits are needed here, as 0.3333333 would read back as a neighbouring float; 0.1
    // above needs only one.
    EXPECT_EQ(floatText(1.0f / 3.0f), "0.33333334");
    EXPECT_EQ(floatText(-0.0f), "-0");
    EXPECT_EQ(floatText(NAN), "nan");
    EXPECT_EQ(floatText(negativeNan), "-nan");
    EXPECT_EQ(floatText(inf), "inf");
    EXPECT_EQ(floatText(-inf), "-inf");
    // The members with their own forms (zsort, opacity, mask_threshold).
    EXPECT_EQ(floatText(inf, FloatStyle::signedInfinity), "+inf");
    EXPECT_EQ(floatText(-inf, FloatStyle::signedInfinity), "-inf");
    // This style drops the sign of a NaN, which the default style keeps.
    EXPECT_EQ(floatText(negativeNan, FloatStyle::signedInfinity), "nan");

    // Every written float reads back to the same bits.
    for (const float value : {0.1f, 1e-38f, 3.4028235e38f, 123456.79f, -7.5e-12f}) {
        ombrel::json::Writer writer;
        writer.beginArray().number(value).endArray();
        const Document doc = Document::parse(writer.text());
        float back = 0;
        ASSERT_FALSE(ombrel::json::readValue(*doc.root().elements().begin(), back).has_value());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value));
    }
}

// The fast array readers take their plain shape only, each number as
// simdjson's get_double gives it then narrowed to float (integers of every
// size, doubles beyond float's range); anything else is left to the caller
// with the output as it was.
TEST(JsonNumberArrays, PlainShapesOnlyEachNumberAsThroughDouble) {
    using omath::vec2;
    // Takes the route the fast readers must match: first a double, then a float. 16777217, which
    // is 2^24 + 1, becomes 16777216 this way.
    const auto floatOf = [](Value e) {
        double number = 0;
        EXPECT_TRUE(e.asDouble(number));
        return static_cast<float>(number);
    };
    // The pairs of a flat array, read element by element.
    const auto flatPairs = [&](Value array) {
        std::vector<vec2> out;
        std::vector<float> flat;
        for (const Value element : array.elements()) flat.push_back(floatOf(element));
        for (std::size_t i = 0; i + 1 < flat.size(); i += 2) out.emplace_back(flat[i], flat[i + 1]);
        return out;
    };
    // Indexes two[0] and two[1] unchecked, so it may only be given an array whose case is marked
    // nested.
    const auto nestedPairs = [&](Value array) {
        std::vector<vec2> out;
        for (const Value pair : array.elements()) {
            std::vector<float> two;
            for (const Value element : pair.elements()) two.push_back(floatOf(element));
            out.emplace_back(two[0], two[1]);
        }
        return out;
    };
    // Bits rather than values, so that the -0.0 of the second case is not mistaken for 0.0.
    const auto bits = [](const std::vector<vec2>& values) {
        std::vector<std::uint64_t> out;
        for (const vec2& v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
        return out;
    };
    // The readers append, so this first element must survive a success as well as a refusal.
    const vec2 sentinel(-7, -7);
    // The two flags say which reader must take the text. The empty array is the one case both
    // take, adding nothing.
    struct Case {
        const char* json;
        bool flat;
        bool nested;
    };
    // The long rows hold numbers that a conversion changes: 1e300 and 1e39 become infinity as
    // floats, 1e-50 becomes zero, and 9007199254740993, which is 2^53 + 1, loses its last unit
    // already as a double. In [[1,2],[3,4,5]] and [[1,2],5] a good pair comes before the bad
    // element, so a reader that appends as it goes would leave (1,2) behind.
    const Case cases[] = {
        {"[]", true, true},
        {"[1,2.5,-3,0.1]", true, false},
        {"[18446744073709551615,-9223372036854775808,1e300,-0.0,16777217,1e-50]", true, false},
        {"[1,2,3]", false, false},
        {R"([1,"2"])", false, false},
        {"[1,null]", false, false},
        {"[[1,2],[3.5,-4],[9007199254740993,1e39]]", false, true},
        {"[[1,2],[3,4,5]]", false, false},
        {"[[1]]", false, false},
        {R"([[1,"nan"]])", false, false},
        {"[[1,2],5]", false, false},
        {"[[[1],2]]", false, false},
        {"{}", false, false},
        {"12", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Document doc = Document::parse(c.json);
        std::vector<vec2> flat{sentinel};
        EXPECT_EQ(ombrel::json::appendNumberPairs(doc.root(), flat), c.flat);
        std::vector<vec2> nested{sentinel};
        EXPECT_EQ(ombrel::json::appendPairArrays(doc.root(), nested), c.nested);
        std::vector<vec2> expectedFlat{sentinel};
        // For a refused text the expected list stays at the sentinel alone.
        if (c.flat) {
            for (const vec2& v : flatPairs(doc.root())) expectedFlat.push_back(v);
        }
        std::vector<vec2> expectedNested{sentinel};
        if (c.nested) {
            for (const vec2& v : nestedPairs(doc.root())) expectedNested.push_back(v);
        }
        EXPECT_EQ(bits(flat), bits(expectedFlat));
        EXPECT_EQ(bits(nested), bits(expectedNested));
    }

    // The expected list includes the 9 that the output starts with.
    struct IndexCase {
        const char* json;
        bool taken;
        std::vector<std::uint16_t> expected;
    };
    // Each end of the 16-bit range is tried together with its neighbour outside. 1.0 is refused
    // although its value is whole, because it is written as a floating number, and
    // 18446744073709551615 does not even fit a signed 64-bit integer.
    const IndexCase indexCases[] = {
        {"[0,65535,7]", true, {9, 0, 65535, 7}},
        {"[]", true, {9}},
        {"[-1]", false, {9}},
        {"[65536]", false, {9}},
        {"[1.0]", false, {9}},
        {"[18446744073709551615]", false, {9}},
        {R"([1,"2"])", false, {9}},
        {"[[1]]", false, {9}},
    };
    for (const IndexCase& c : indexCases) {
        SCOPED_TRACE(c.json);
        const Document doc = Document::parse(c.json);
        std::vector<std::uint16_t> indices{9};
        EXPECT_EQ(ombrel::json::appendIndices(doc.root(), indices), c.taken);
        EXPECT_EQ(indices, c.expected);
    }
}

// Rows of keypoints: all numbers (through double) or all flags, else
// refused with the output as it was.
TEST(JsonNumberArrays, NumberAndFlagRowsTakeOnlyTheirKind) {
    // An empty list can mark a refusal because an accepted row always has at least the leading
    // element: [] expects {9} and {true}, not two empty lists.
    struct Case {
        const char* json;
        std::vector<float> numbers;  // after a leading 9; empty: refused
        std::vector<bool> flags;     // after a leading true; empty: refused
    };
    // Only the empty array suits both readers. A mixed row such as [true,1] suits neither,
    // whichever kind comes first.
    const Case cases[] = {
        {"[]", {9}, {true}},
        {"[1,-2.5,18446744073709551615,1e300]", {9, 1, -2.5f, 18446744073709551615.0f, INFINITY}, {}},
        {"[true,false,false]", {}, {true, true, false, false}},
        {R"([1,"2"])", {}, {}},
        {"[1,null]", {}, {}},
        {"[true,null]", {}, {}},
        {"[true,1]", {}, {}},
        {"[[1]]", {}, {}},
        {"{}", {}, {}},
        {"true", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Document doc = Document::parse(c.json);
        std::vector<float> numbers{9};
        EXPECT_EQ(ombrel::json::appendNumbers(doc.root(), numbers), !c.numbers.empty());
        // A refused row must leave exactly the starting element.
        EXPECT_EQ(numbers, c.numbers.empty() ? std::vector<float>{9} : c.numbers);
        std::vector<bool> flags{true};
        EXPECT_EQ(ombrel::json::appendBools(doc.root(), flags), !c.flags.empty());
        EXPECT_EQ(flags, c.flags.empty() ? std::vector<bool>{true} : c.flags);
    }
}

TEST(JsonMembers, MissingRaisesWrongKindIsReturnedFirstDuplicateWins) {
    const Document doc = Document::parse(R"({"b":true,"b":false,"n":"5","s":null,"t":"x","u":1})");
    const Value root = doc.root();
    bool b = false;
    EXPECT_FALSE(ombrel::json::readMember(root, "b", b).has_value());
    EXPECT_TRUE(b);

    std::uint32_t n = 9;
    // Digits in a string are refused here, although the float reader takes them.
    EXPECT_TRUE(ombrel::json::readMember(root, "n", n).has_value());
    EXPECT_EQ(n, 9u);
    EXPECT_THROW(static_cast<void>(ombrel::json::readMember(root, "missing", n)),
                 ombrel::json::EmptyValueError);
    // The optional reader treats a missing member as success and keeps the old value, where
    // readMember above raises.
    EXPECT_FALSE(ombrel::json::readOptional(root, "missing", n).has_value());
    EXPECT_EQ(n, 9u);

    std::string s = "old";
    // A null counts as an empty string, so the old text is replaced and not kept.
    EXPECT_FALSE(ombrel::json::readMember(root, "s", s).has_value());
    EXPECT_EQ(s, "");
    EXPECT_TRUE(ombrel::json::readMember(root, "u", s).has_value());
    EXPECT_TRUE(ombrel::json::readMember(root, "t", b).has_value());

    // A value that is not an object has no members.
    const Document array = Document::parse("[1,2]");
    // The lookup gives a Value that does not exist instead of raising.
    EXPECT_FALSE(array.root().member("b").exists());
}

// A member index answers as the member-by-member lookup does: the first of
// equal keys, nothing for a missing key or a value that is not an object,
// keys alike in length and letters, and objects of more members than it
// holds.
TEST(JsonMembers, AnIndexFindsWhatTheLookupFinds) {
    // Builds k0 to k39, each with its own number, then k5 once more with 99: 41 members in all. A
    // lookup of k5 must give 5, so an index that lets the last one win, or that loses members
    // beyond its capacity, is caught.
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    many += R"("k5":99})";
    // The second text has keys that agree in length and in their first and last letters, such as
    // aab, abb and axb, so comparing less than the whole key would mix them up. The pointer from
    // many.c_str() holds only while many is unchanged.
    const char* texts[] = {R"({"a":1,"b":2,"a":3,"":4})",
                           R"({"ab":1,"aab":2,"abb":3,"axb":4,"ba":5,"aaab":6})", many.c_str(), "[1,2]",
                           "{}"};
    // Each key is tried on each text, so a key present in one is a missing key in another; k40 and
    // zz are in none.
    const char* keys[] = {"a",  "b",    "",   "ab", "aab", "abb", "axb",
                          "ba", "aaab", "k0", "k5", "k39", "k40", "zz"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Document doc = Document::parse(text);
        const ombrel::json::MemberIndex index(doc.root());
        for (const char* key : keys) {
            SCOPED_TRACE(key);
            const Value expected = doc.root().member(key);
            const Value found = index.value().member(key);
            ASSERT_EQ(found.exists(), expected.exists());
            if (expected.exists()) {
                // The two start at different numbers, so two failed reads cannot pass as equal.
                std::int64_t foundNumber = -1;
                std::int64_t expectedNumber = -2;
                EXPECT_TRUE(found.asInt64(foundNumber));
                EXPECT_TRUE(expected.asInt64(expectedNumber));
                EXPECT_EQ(foundNumber, expectedNumber);
            }
        }
    }
}

// 4294967295 is the largest 32-bit value and 4294967296 the first one too large. 1.0 and 1e2 are
// whole numbers but are refused for the way they are written. A refusal must leave the 77.
TEST(JsonMembers, UnsignedIntegersByTheirText) {
    struct Case {
        const char* json;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {{"0", true, 0},           {"4294967295", true, 4294967295u},
                          {"4294967296", false, 0}, {"-1", false, 0},
                          {"1.0", false, 0},        {"1e2", false, 0},
                          {"\"5\"", false, 0},      {"null", false, 0}};
    for (const Case& c : cases) {
        const Document doc = Document::parse(c.json);
        std::uint32_t out = 77;
        const Status status = ombrel::json::readValue(doc.root(), out);
        EXPECT_EQ(!status.has_value(), c.ok) << c.json;
        EXPECT_EQ(out, c.ok ? c.value : 77u) << c.json;
    }
}

TEST(JsonMembers, VectorsTakeWhatTheyCanAndLeaveTheRest) {
    // Each vector starts as (7, 8, 9), so an expected 7, 8 or 9 marks a component that was left
    // alone.
    struct Case {
        const char* json;
        omath::vec3 expected;
    };
    // An element that cannot be read still uses up its place: [1,[2],-0.5] gives (1, 8, -0.5). In
    // the last case floats lie 2^37 apart, so 2^60 + 2^36 is exactly halfway between two of them.
    // The extra 1 tips it upwards, but a double would drop that 1 first and the tie would then go
    // down to 2^60.
    const Case cases[] = {
        {R"({"v":[1]})", {1, 8, 9}},
        {R"({"v":[1,2,3,4]})", {1, 2, 3}},
        {R"({"v":5})", {7, 8, 9}},
        {R"({})", {7, 8, 9}},
        {R"({"v":[true,"2",null]})", {7, 2, NAN}},
        {R"({"v":[1,2,3],"v":[4]})", {1, 2, 3}},
        {R"({"v":[1,[2],-0.5]})", {1, 8, -0.5f}},
        {R"({"v":[1,"inf",3]})", {1, INFINITY, 3}},
        // Integers become floats directly, not through double (which would
        // round 2^60 + 2^36 + 1 to the float below).
        {R"({"v":[1152921573326323713,18446744073709551615,-9223372036854775807]})",
         {static_cast<float>(1152921573326323713LL), static_cast<float>(18446744073709551615ULL),
          static_cast<float>(-9223372036854775807LL)}},
    };
    for (const Case& c : cases) {
        const Document doc = Document::parse(c.json);
        omath::vec3 v(7, 8, 9);
        ombrel::json::readVec(doc.root(), "v", v);
        for (std::size_t i = 0; i < 3; ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(v[i])) << c.json;
            } else {
                EXPECT_EQ(v[i], c.expected[i]) << c.json << " component " << i;
            }
        }
    }
    // The same rule for two components: the missing second one keeps its 1.
    const Document doc = Document::parse(R"({"v":[3]})");
    omath::vec2 v2(1, 1);
    ombrel::json::readVec(doc.root(), "v", v2);
    EXPECT_EQ(v2, omath::vec2(3, 1));
}

enum class Colour { Red, Green };
// One table serves both directions, from name to value in readEnumMember and from value to name in
// enumName.
constexpr ombrel::json::EnumName<Colour> colourNames[] = {{"Red", Colour::Red}, {"Green", Colour::Green}};

TEST(JsonEnums, ExactNamesOnly) {
    const Document doc = Document::parse(R"({"a":"Green","b":"green","c":null,"d":3})");
    EXPECT_EQ(ombrel::json::readEnumMember<Colour>(doc.root(), "a", colourNames, "Colour"), Colour::Green);
    // Turns each outcome into a string so that the checks below can compare them. EmptyValueError
    // is caught first, to keep a missing member apart from the errors whose text matters.
    const auto message = [&](const char* key) {
        try {
            static_cast<void>(ombrel::json::readEnumMember<Colour>(doc.root(), key, colourNames, "Colour"));
        } catch (const ombrel::json::EmptyValueError&) {
            return std::string("empty");
        } catch (const ombrel::json::Error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("b"), "Unable to deserialize string 'green' to ColourAllowed keys:allowedKeys");
    // A null and a number have no string to quote, so both are reported with empty quotes.
    EXPECT_EQ(message("c"), "Unable to deserialize string '' to ColourAllowed keys:allowedKeys");
    EXPECT_EQ(message("d"), "Unable to deserialize string '' to ColourAllowed keys:allowedKeys");
    EXPECT_EQ(message("zz"), "empty");
    EXPECT_EQ(ombrel::json::enumName<Colour>(Colour::Red, colourNames, "Colour"), "Red");
}

TEST(JsonRecords, DuplicateAndMissingMembersAndWrongKinds) {
    // Gives the error text, "null" when checkRecord returns false, or how often the callback for
    // "a" ran. checkRecord has to come first: it settles null and raises for the other kinds, so
    // readRecord only meets objects.
    const auto read = [](const char* json) -> std::string {
        const Document doc = Document::parse(json);
        int a = 0;
        try {
            if (!ombrel::json::checkRecord(doc.root(), "Thing", true)) return "null";
            // Each entry holds the key in the JSON, the name used in error messages, whether the
            // member is required, and the callback that takes its value. The key "a" is reported
            // as "a_", which shows the two names apart.
            ombrel::json::readRecord(
                doc.root(), "Thing",
                {{"a", "a_", true, [&a](Value) { ++a; }}, {"b", "b", false, [](Value) {}}});
        } catch (const ombrel::json::Error& error) {
            return error.what();
        }
        return "a read " + std::to_string(a);
    };
    // The unknown member x is passed over, and b may be absent because it is not required.
    EXPECT_EQ(read(R"({"x":1,"a":2})"), "a read 1");
    EXPECT_EQ(read(R"({"a":1,"b":2,"a":3})"), "Duplicate member a_ in Thing");
    EXPECT_EQ(read(R"({"b":2})"), "Missing required member a_ in Thing");
    EXPECT_EQ(read("null"), "null");
    // The message ends in the kind that was found; true and false count as two kinds there.
    EXPECT_EQ(read("5"), "Cann't deserialize Thing. Unexpected data: number");
    EXPECT_EQ(read("true"), "Cann't deserialize Thing. Unexpected data: true_");
    EXPECT_EQ(read("false"), "Cann't deserialize Thing. Unexpected data: false_");
    EXPECT_EQ(read("\"s\""), "Cann't deserialize Thing. Unexpected data: string");
    EXPECT_EQ(read("[]"), "Cann't deserialize Thing. Unexpected data: array");
}

TEST(JsonDocument, MalformedTextAndDeepNestingFailClearly) {
    EXPECT_THROW(Document::parse("{\"a\":"), ombrel::json::Error);
    // One level more than allowed; the text further down has exactly maxDepth levels and must
    // parse, which pins the limit from both sides.
    const std::string deep =
        std::string(ombrel::json::maxDepth + 1, '[') + std::string(ombrel::json::maxDepth + 1, ']');
    // A plain try block, as the message is checked and not just the type; FAIL reports the case
    // where nothing is thrown.
    try {
        Document::parse(deep);
        FAIL() << "deep nesting accepted";
    } catch (const ombrel::json::Error& error) {
        EXPECT_NE(std::string(error.what()).find("nested deeper than 512"), std::string::npos)
            << error.what();
    }
    const std::string allowed =
        std::string(ombrel::json::maxDepth, '[') + std::string(ombrel::json::maxDepth, ']');
    EXPECT_NO_THROW(Document::parse(allowed));
}

// The writer places the commas and colons itself; the calls only give keys and values in order,
// with each begin matched by its end.
TEST(JsonWriter, CompactWithCommasEscapesAndNulls) {
    ombrel::json::Writer writer;
    writer.beginObject();
    writer.key("a").uint(4294967295u);
    // JSON has no NaN, so number writes it as the string "nan", which the float reader takes back.
    // A null appears only where it is asked for.
    writer.key("b").beginArray().boolean(true).null().number(NAN).endArray();
    writer.key("quote\"").string("line\n\t\x01\\");
    // An empty string becomes null here, and the string reader turns null back into an empty
    // string.
    writer.key("e").stringOrNull("");
    writer.key("v").vec(omath::vec2(1, 0.5f));
    writer.key("o").beginObject().endObject();
    writer.endObject();
    EXPECT_EQ(
        writer.text(),
        R"({"a":4294967295,"b":[true,null,"nan"],"quote\"":"line\n\t\u0001\\","e":null,"v":[1,0.5],"o":{}})");
    EXPECT_NO_THROW(Document::parse(writer.text()));
}

}  // namespace
