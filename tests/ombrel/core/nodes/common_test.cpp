/*
 * Checks the names of blend modes, the reading and writing of mask bindings, the clamping of
 * colour offsets, and the pixels that blending produces. For the pixels, the test computes its own
 * expected colours with two models, one for fixed-function blending and one for the advanced
 * equations, and compares them with a rendered scene. Which model applies depends on the mode and
 * on what the context supports. The two OMBREL_EXPECT macros state what that support must be, so a
 * context that falls back unexpectedly fails a test instead of passing by the other path.
 */
#include "ombrel/core/nodes/common.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ombrel/core/nodes/part.hpp"
#include "support/needs.hpp"
#include "support/puppet_render.hpp"

// The build of this program says which blend path the context must offer:
// the environment of some builds hides the advanced blend extensions.
#ifndef OMBREL_EXPECT_ADVANCED
#define OMBREL_EXPECT_ADVANCED 1
#endif
#ifndef OMBREL_EXPECT_COHERENT
#define OMBREL_EXPECT_COHERENT 1
#endif

OM_TEST_NEEDS(gl);

namespace {

using ombrel::BlendMode;
using ombrel::MaskBinding;
using ombrel::MaskingMode;
using testing_support::Rgba;

// Runs the action and gives the message of whatever std::exception it throws, or an empty string
// if it returns normally.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Callers take root() from the returned temporary, which lives until the end of the full
// expression. The reader must finish with the value inside that same expression.
ombrel::json::Document parse(const std::string& text) { return ombrel::json::Document::parse(text); }

TEST(BlendModes, AreReadByTheirExactNames) {
    // Going through the numeric values up to blendModeCount relies on the enumerators being
    // contiguous from zero. A newly added mode is then covered here without a change.
    for (std::size_t i = 0; i < ombrel::blendModeCount; ++i) {
        const auto mode = static_cast<BlendMode>(i);
        const std::string name(ombrel::blendModeName(mode));
        EXPECT_EQ(ombrel::readBlendMode(parse("\"" + name + "\"").root()), mode) << name;
    }
    EXPECT_EQ(ombrel::blendModeName(BlendMode::SliceFromLower), "SliceFromLower");
    EXPECT_EQ(ombrel::blendModeName(BlendMode::ColorBurn), "ColorBurn");
    // These are near misses: wrong case, a space before or after, a longer name that starts with a
    // valid one, an empty string, and values that are not strings. Only the common end of the
    // message is searched for, because the quoted text differs.
    for (const char* text : {R"("multiply")", R"(" Multiply")", R"("Multiply ")", R"("SliceFromLowerX")",
                             R"("")", "1", "null"}) {
        EXPECT_NE(failure([&] {
                      ombrel::readBlendMode(parse(text).root());
                  }).find("to BlendModeAllowed keys:allowedKeys"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(failure([] { ombrel::readBlendMode(parse(R"("multiply")").root()); }),
              "Unable to deserialize string 'multiply' to BlendModeAllowed keys:allowedKeys");
}

TEST(MaskBindings, ReadAndWrite) {
    struct Case {
        const char* json;
        // Empty when the binding is accepted.
        const char* refusal;
        // The expected source and mode are compared only for accepted bindings; refused cases fill
        // them with zeros.
        std::uint32_t source;
        MaskingMode mode;
    };
    const Case cases[] = {
        {R"({"source":7,"mode":"DodgeMask"})", "", 7, MaskingMode::DodgeMask},
        {R"({"mode":"Mask","extra":[1],"source":4294967294})", "", 4294967294u, MaskingMode::Mask},
        {R"({"mode":"Mask"})", "Missing required member maskSrcUUID in MaskBinding", 0, {}},
        {R"({"source":7})", "Missing required member mode in MaskBinding", 0, {}},
        {R"({"source":7,"mode":"Mask","source":8})", "Duplicate member maskSrcUUID in MaskBinding", 0, {}},
        {R"({"source":7,"mode":"Mask","mode":"Mask"})", "Duplicate member mode in MaskBinding", 0, {}},
        {R"({"source":-1,"mode":"Mask"})", "\"source\" is not an unsigned 32-bit integer: -1", 0, {}},
        {R"({"source":"7","mode":"Mask"})", "expected an unsigned integer, found string", 0, {}},
        {R"([7,"Mask"])", "Cannot read a MaskBinding from a array", 0, {}},
        {"null", "Cannot read a MaskBinding from a null", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The target starts with values that no case contains as its source, so a refused read can
        // be shown to leave maskSrcUUID untouched.
        MaskBinding binding{123, MaskingMode::DodgeMask, nullptr};
        const ombrel::json::Status status = ombrel::readMaskBinding(parse(c.json).root(), binding);
        // A status that tests false means success; one that tests true carries the message.
        if (*c.refusal == '\0') {
            ASSERT_FALSE(status) << status->message;
            EXPECT_EQ(binding.maskSrcUUID, c.source);
            EXPECT_EQ(binding.mode, c.mode);
        } else {
            ASSERT_TRUE(status);
            // The refusal is looked for anywhere in the message, so text around it may change
            // freely.
            EXPECT_NE(status->message.find(c.refusal), std::string::npos) << status->message;
            EXPECT_EQ(binding.maskSrcUUID, 123u);
        }
    }
    // An unknown mode name is not returned as a status like the refusals above: it throws, and so
    // passes straight through readMaskBinding.
    MaskBinding binding;
    EXPECT_EQ(
        failure([&] { ombrel::readMaskBinding(parse(R"({"source":1,"mode":"mask"})").root(), binding); }),
        "Unable to deserialize string 'mask' to MaskingModeAllowed keys:allowedKeys");

    // Only the source and the mode are written; the pointer, the third field, has no member in the
    // JSON.
    ombrel::json::Writer writer;
    ombrel::writeMaskBindings(
        std::vector<MaskBinding>{{3, MaskingMode::Mask, nullptr}, {4, MaskingMode::DodgeMask, nullptr}},
        writer);
    EXPECT_EQ(writer.text(), R"([{"source":3,"mode":"Mask"},{"source":4,"mode":"DodgeMask"}])");
}

// Reading replaces the old contents. Of the four elements, the one without a source and the bare 5
// are dropped without failing the read, which leaves sources 1 and 2. Null empties the list, while
// a value of another kind is refused.
TEST(MaskBindings, ListsLeaveOutRefusedElements) {
    std::vector<MaskBinding> masks{{9, MaskingMode::Mask, nullptr}};
    ASSERT_FALSE(ombrel::readMaskBindings(
        parse(R"([{"source":1,"mode":"Mask"},{"mode":"Mask"},5,{"source":2,"mode":"DodgeMask"}])").root(),
        masks, "p"));
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0].maskSrcUUID, 1u);
    EXPECT_EQ(masks[1].mode, MaskingMode::DodgeMask);
    ASSERT_FALSE(ombrel::readMaskBindings(parse("null").root(), masks, "p"));
    EXPECT_TRUE(masks.empty());
    // The list is given one entry so that the refused read below can be shown to keep it.
    masks.push_back({9, MaskingMode::Mask, nullptr});
    const auto status = ombrel::readMaskBindings(parse("{}").root(), masks, "p");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, "\"masks\" of \"p\" must be an array or null, not a object");
    EXPECT_EQ(masks.size(), 1u);
}

// The tint offset multiplies and the screen offset adds, and the result is then clamped to 0..1.
// For example 0.5 * 4 = 2 becomes 1, and 0.2 - 0.5 = -0.3 becomes 0. Where the offset is NaN the
// channel keeps its own value unclamped, so 2 stays 2 and 3 stays 3.
TEST(ColourOffsets, ClampUnlessTheOffsetIsNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ombrel::offsetTint({2, 0.5f, -1}, {1, 1, 1}), omath::vec3(1, 0.5f, 0));
    EXPECT_EQ(ombrel::offsetTint({0.8f, 2, 0.5f}, {0.5f, nan, 4}), omath::vec3(0.4f, 2, 1));
    EXPECT_EQ(ombrel::offsetScreenTint({0.9f, 0.2f, 3}, {0.3f, -0.5f, nan}), omath::vec3(1, 0, 3));
    EXPECT_TRUE(std::isnan(ombrel::clamp01(nan)));
    // Negative and positive zero compare equal, so this does not fix the sign of the result.
    EXPECT_EQ(ombrel::clamp01(-0.0f), 0.0f);
}

// A premultiplied colour in 0..1.
struct Color {
    double r, g, b, a;
};

Color fromBytes(const Rgba& c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// What the fixed-function table blends: per colour channel from the
// source s and destination d with their alphas, and the alpha channel.
struct Legacy {
    std::function<double(double s, double sa, double d, double da)> rgb;
    std::function<double(double sa, double da)> alpha;
};

// The source is already premultiplied, so it is added without a further factor of sa.
double overNormal(double s, double sa, double d, double) { return s + d * (1 - sa); }
double alphaOver(double sa, double da) { return sa + da * (1 - sa); }
const Legacy normal{overNormal, alphaOver};

// Gives the fixed-function blend for a mode. Modes without a case of their own, such as Overlay
// and Darken, are expected to look like Normal when the advanced equations are unavailable.
// Results may leave 0..1; expectedBlend clamps them.
Legacy legacyOf(BlendMode mode) {
    switch (mode) {
        case BlendMode::Multiply:
            return {[](double s, double sa, double d, double) { return s * d + d * (1 - sa); },
                    [](double sa, double da) { return sa * da + da * (1 - sa); }};
        case BlendMode::Screen:
            return {[](double s, double, double d, double) { return s + d * (1 - s); }, alphaOver};
        case BlendMode::Lighten:
            return {[](double s, double, double d, double) { return std::max(s, d); },
                    [](double sa, double da) { return std::max(sa, da); }};
        case BlendMode::ColorDodge:
            return {[](double s, double, double d, double) { return s * d + d; },
                    [](double sa, double da) { return sa * da + da; }};
        case BlendMode::LinearDodge:
            return {[](double s, double, double d, double) { return s + d * (1 - s); }, alphaOver};
        case BlendMode::AddGlow: return {[](double s, double, double d, double) { return s + d; }, alphaOver};
        case BlendMode::Exclusion:
            return {[](double s, double, double d, double) { return s * (1 - d) + d * (1 - s); },
                    [](double sa, double da) { return sa + da; }};
        // This can fall below zero: in the first column red has s = 0.8 and d = 0.4, which gives
        // 0.4 - 0.8 * 0.6 = -0.08 and is clamped to 0.
        case BlendMode::Subtract:
            return {[](double s, double, double d, double) { return d - s * (1 - d); },
                    [](double sa, double da) { return sa * (1 - da) + da; }};
        case BlendMode::Inverse:
            return {[](double s, double sa, double d, double) { return s * (1 - d) + d * (1 - sa); },
                    [](double sa, double da) { return sa * (1 - da) + da * (1 - sa); }};
        case BlendMode::DestinationIn:
            return {[](double, double sa, double d, double) { return d * sa; },
                    [](double sa, double da) { return da * sa; }};
        // The source shows only as far as the destination is covered. The alpha sum reduces to da,
        // so the layer never extends the shape below it.
        case BlendMode::ClipToLower:
            return {[](double s, double sa, double d, double da) { return s * da + d * (1 - sa); },
                    [](double sa, double da) { return sa * da + da * (1 - sa); }};
        // The source colour is unused; its alpha alone decides how much of the destination is
        // removed.
        case BlendMode::SliceFromLower:
            return {[](double, double sa, double d, double) { return d * (1 - sa); },
                    [](double sa, double da) { return da * (1 - sa); }};
        default: return normal;
    }
}

// The blend function f(cs, cd) of an advanced equation, on colours that are
// not premultiplied.
double advancedF(BlendMode mode, double cs, double cd) {
    switch (mode) {
        case BlendMode::Multiply: return cs * cd;
        case BlendMode::Screen: return cs + cd - cs * cd;
        case BlendMode::Overlay: return cd <= 0.5 ? 2 * cs * cd : 1 - 2 * (1 - cs) * (1 - cd);
        case BlendMode::Darken: return std::min(cs, cd);
        case BlendMode::Lighten: return std::max(cs, cd);
        // The order of the tests matters: a black destination stays 0 even under a full source,
        // and the second test keeps the division from having a zero divisor. ColorBurn mirrors
        // this with the destination at 1 and the source at 0.
        case BlendMode::ColorDodge:
            if (cd <= 0) return 0;
            if (cs >= 1) return 1;
            return std::min(1.0, cd / (1 - cs));
        case BlendMode::ColorBurn:
            if (cd >= 1) return 1;
            if (cs <= 0) return 0;
            return 1 - std::min(1.0, (1 - cd) / cs);
        // HardLight is Overlay with the two colours swapped: here the source picks the branch,
        // there the destination does.
        case BlendMode::HardLight: return cs <= 0.5 ? 2 * cs * cd : 1 - 2 * (1 - cs) * (1 - cd);
        case BlendMode::SoftLight:
            if (cs <= 0.5) return cd - (1 - 2 * cs) * cd * (1 - cd);
            // The two upper branches meet at cd = 0.25, where the polynomial and sqrt(cd) - cd
            // both give 0.25.
            if (cd <= 0.25) return cd + (2 * cs - 1) * cd * ((16 * cd - 12) * cd + 3);
            return cd + (2 * cs - 1) * (std::sqrt(cd) - cd);
        case BlendMode::Difference: return std::abs(cd - cs);
        case BlendMode::Exclusion: return cs + cd - 2 * cs * cd;
        // Reached only by modes that isAdvanced rejects, and the display test does not ask for the
        // advanced model for those.
        default: return 0;
    }
}

// Written out by hand so that it can be checked against the library's own isAdvancedBlendMode. It
// must list the same modes as the cases of advancedF.
bool isAdvanced(BlendMode mode) {
    switch (mode) {
        case BlendMode::Multiply:
        case BlendMode::Screen:
        case BlendMode::Overlay:
        case BlendMode::Darken:
        case BlendMode::Lighten:
        case BlendMode::ColorDodge:
        case BlendMode::ColorBurn:
        case BlendMode::HardLight:
        case BlendMode::SoftLight:
        case BlendMode::Difference:
        case BlendMode::Exclusion: return true;
        default: return false;
    }
}

Rgba expectedBlend(BlendMode mode, bool advanced, const Color& s, const Color& d) {
    const double source[3] = {s.r, s.g, s.b};
    const double destination[3] = {d.r, d.g, d.b};
    double out[4] = {};
    if (advanced) {
        for (int c = 0; c < 3; ++c) {
            // The advanced functions work on plain colours, so the alpha is divided out first. A
            // fully transparent colour becomes 0 instead of 0 / 0.
            const double cs = s.a > 0 ? source[c] / s.a : 0;
            const double cd = d.a > 0 ? destination[c] / d.a : 0;
            // The sum weighs the area both layers cover, then the source alone, then the
            // destination alone. With both opaque only f remains: Multiply on red in the first
            // column gives 0.8 * 0.4 = 0.32. Over the empty fourth column only the source term is
            // left.
            out[c] = advancedF(mode, cs, cd) * s.a * d.a + source[c] * (1 - d.a) + destination[c] * (1 - s.a);
        }
        out[3] = s.a + d.a - s.a * d.a;
    } else {
        const Legacy legacy = legacyOf(mode);
        for (int c = 0; c < 3; ++c) out[c] = legacy.rgb(source[c], s.a, destination[c], d.a);
        out[3] = legacy.alpha(s.a, d.a);
    }
    // Matches a target that stores 0..1: AddGlow on red in the first column sums to 0.8 + 0.4 =
    // 1.2 and is kept as 1.
    for (double& v : out) v = std::clamp(v, 0.0, 1.0);
    return testing_support::rgba(out[0], out[1], out[2], out[3]);
}

// The pixels of blend_lower_4x1.png and blend_upper_4x1.png, column by column.
constexpr Rgba lowerColors[] = {{102, 179, 51, 255}, {230, 26, 128, 255}, {60, 120, 30, 153}, {0, 0, 0, 0}};
// The columns pair opaque on opaque, half transparent on opaque, partly transparent on partly
// transparent, and a source over an empty destination. The values are taken as premultiplied, so
// no colour channel exceeds its alpha.
constexpr Rgba upperColors[] = {
    {204, 77, 153, 255}, {51, 102, 26, 128}, {90, 40, 110, 204}, {100, 150, 50, 200}};

class BlendDisplay : public testing_support::PuppetRenderTest {};

TEST_F(BlendDisplay, TheContextOffersTheExpectedPath) {
    EXPECT_EQ(ombrel::advancedBlendSupported(), OMBREL_EXPECT_ADVANCED != 0);
    EXPECT_EQ(ombrel::advancedBlendCoherent(), OMBREL_EXPECT_COHERENT != 0);
    for (std::size_t i = 0; i < ombrel::blendModeCount; ++i) {
        const auto mode = static_cast<BlendMode>(i);
        EXPECT_EQ(ombrel::isAdvancedBlendMode(mode), isAdvanced(mode)) << ombrel::blendModeName(mode);
        // A mode needs the advanced path only where the context offers it; elsewhere even Overlay
        // must answer false.
        EXPECT_EQ(ombrel::blendModeNeedsAdvanced(mode), isAdvanced(mode) && OMBREL_EXPECT_ADVANCED != 0);
    }
}

// The upper strip drawn with each mode over the lower one; the scene's albedo
// against the blend computed here from the two textures' pixels.
TEST_F(BlendDisplay, EveryModeBlendsAsItsEquationSays) {
    auto puppet = testing_support::loadFixturePuppet("blend_puppet.json",
                                                     {"blend_lower_4x1.png", "blend_upper_4x1.png"});
    // The cast to a reference throws if the second child is not a Part, and the name check below
    // catches a changed child order in the fixture.
    auto& upper = dynamic_cast<ombrel::Part&>(puppet->root().child(1));
    ASSERT_EQ(upper.name, "Upper");
    // With 64 pixels across, each of the four texture columns is 16 wide. Sampling at 8 + 16 *
    // column, so x = 8, 24, 40 and 56, reads the middle of a column, away from its edges.
    ombrel::setViewportSize(64, 16);
    for (std::size_t i = 0; i < ombrel::blendModeCount; ++i) {
        const auto mode = static_cast<BlendMode>(i);
        SCOPED_TRACE(std::string(ombrel::blendModeName(mode)));
        upper.blendMode = mode;
        testing_support::drawFrame(*puppet);
        const testing_support::Pixels albedo = testing_support::sceneAlbedo();
        // Both conditions are needed: a mode with an advanced equation is still compared with the
        // fixed-function table when the context lacks support.
        const bool advanced = isAdvanced(mode) && ombrel::advancedBlendSupported();
        for (int column = 0; column < 4; ++column) {
            // The upper strip is the source and the lower one the destination; swapping them would
            // change modes that are not symmetric, such as ColorDodge.
            const Rgba expected =
                expectedBlend(mode, advanced, fromBytes(upperColors[column]), fromBytes(lowerColors[column]));
            EXPECT_TRUE(testing_support::colorNear(albedo.at(8 + 16 * column, 8), expected, 3))
                << "column " << column;
        }
    }
}

}  // namespace
