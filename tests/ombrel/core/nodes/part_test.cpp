/*
 * Tests the textured part of a puppet, first as data and then as pixels. Small models are put
 * together as JSON text, wrapped into a puppet file with their textures and read back, to check
 * keys, links, error messages and the written form. The drawing tests load a fixture puppet with
 * the parts "Quad" and "Lit", draw it into a 64 × 64 scene and compare single pixels with computed
 * colours. Bindings and deformations last for one frame, so tests that set them do so between
 * update and draw. Reading a part depends on a flag shared by the whole program, which is why the
 * first test must stay first.
 */
#include "ombrel/core/nodes/part.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ombrel/core/nodes/mask.hpp"
#include "support/needs.hpp"
#include "support/puppet_render.hpp"

// The tests read buffers and pixels back through GL, so they cannot run without it.
OM_TEST_NEEDS(gl);

namespace {

using ombrel::MaskingMode;
using ombrel::Part;
using testing_support::colorNear;
using testing_support::Pixels;
using testing_support::Rgba;
using testing_support::rgba;

// The UVs are the corners divided by 10, six floats that the buffer check below compares one by
// one.
constexpr const char* triangle = R"({"verts":[0,0,10,0,0,10],"uvs":[0,0,1,0,0,1],"indices":[0,1,2]})";

// A puppet whose root holds one part "P" (uuid 5) with `members` and `mesh`,
// a mask node "Cut" (uuid 6) and a plain node (uuid 7).
std::string partModel(const std::string& members, const std::string& mesh = triangle) {
    // The comma is added only with extra members, so an empty string still gives valid JSON. "Cut"
    // comes after "P" in the file, so a mask entry in "P" names a node further on.
    return R"({"meta":{"name":"p","version":"1"},"nodes":{"uuid":1,"name":"Root","type":"Node",)"
           R"("enabled":true,"zsort":0,"children":[)"
           R"({"uuid":5,"name":"P","type":"Part","enabled":true,"zsort":0,"mesh":)" +
           mesh + (members.empty() ? "" : "," + members) +
           R"(},{"uuid":6,"name":"Cut","type":"Mask","enabled":true,"zsort":0,)"
           R"("mesh":{"verts":[0,0,1,0,0,1],"indices":[0,1,2]}},)"
           R"({"uuid":7,"name":"Group","type":"Node","enabled":true,"zsort":0}]}})";
}

std::unique_ptr<ombrel::Puppet> readModel(const std::string& members, const std::string& mesh = triangle) {
    // The two textures become slots 0 and 1 in this order, which makes 2 the first slot number
    // that does not exist.
    return ombrel::readPuppetFile(
        testing_support::puppetFile(partModel(members, mesh), {"green_1x1.png", "glow_1x1.png"}));
}

// Gives the message of the failed read, or an empty string if it went through. No expected message
// is empty, so an unexpected success fails the comparison as well.
std::string readFailure(const std::string& members, const std::string& mesh) {
    try {
        static_cast<void>(readModel(members, mesh));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Looks at the root's direct children and takes the first match. A node of that name that is no
// part makes the reference cast throw, so a wrong fixture cannot go unnoticed.
Part& partNamed(ombrel::Puppet& puppet, std::string_view name) {
    for (const auto& child : puppet.root().children()) {
        if (child->name == name) return dynamic_cast<Part&>(*child);
    }
    throw std::runtime_error("no part " + std::string(name));
}

// The order of the images sets their slots: the quad is 0, green 1, glow 2 and bump 3. Changing it
// would give the parts other textures.
std::unique_ptr<ombrel::Puppet> renderPuppet() {
    return testing_support::loadFixturePuppet(
        "render_puppet.json", {"quad_2x2.png", "green_1x1.png", "glow_1x1.png", "bump_1x1.png"});
}

class PartDisplay : public testing_support::PuppetRenderTest {};

// First in this program: the flag that lets parts be read is set by the
// first puppet file read and stays set.
TEST_F(PartDisplay, OutsideAPuppetFileAPartCannotBeRead) {
    // GoogleTest runs a suite's tests in the order they are defined unless told to shuffle. If
    // another read came first, this stops here with the reason and not with a puzzling failure
    // below.
    ASSERT_FALSE(ombrel::loadingFromFile()) << "a puppet file was read before this test";
    ombrel::Node top;
    Part& part = ombrel::Node::create<Part>(top);
    // Holds the opacity and mask threshold that a part requires, so the refusal cannot come from
    // one of them being absent.
    const auto document = ombrel::json::Document::parse(
        R"({"uuid":3,"name":"p","enabled":true,"zsort":0,"opacity":1,"mask_threshold":0.5})");
    try {
        static_cast<void>(part.deserialize(document.root()));
        FAIL() << "the part was read";
    } catch (const ombrel::Error& error) {
        EXPECT_STREQ(error.what(), "Loading from texture path is deprecated.");
    }
}

TEST_F(PartDisplay, ReadsItsKeysAndWritesThemBack) {
    auto puppet =
        readModel(R"("textures":[0,4294967295,1,0],"blend_mode":"Multiply","screenTint":[0,0.5,0,9],)"
                  R"("emissionStrength":2.5,"masks":[{"source":6,"mode":"DodgeMask"}],)"
                  R"("mask_threshold":"nan","opacity":0.75)");
    // The model lists four textures for three slots: the fourth is ignored, and 4294967295 leaves
    // its slot empty. The fourth component of the screen tint, 9, is dropped likewise.
    Part& part = partNamed(*puppet, "P");
    EXPECT_EQ(part.textures[0], puppet->textureSlots[0]);
    EXPECT_EQ(part.textures[1], nullptr);
    EXPECT_EQ(part.textures[2], puppet->textureSlots[1]);
    // Lists the slots in use, without an entry for the empty one.
    EXPECT_EQ(part.textureIds, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(part.blendMode, ombrel::BlendMode::Multiply);
    // The model has no tint, so it stays at white, which changes no colour.
    EXPECT_EQ(part.tint, omath::vec3(1, 1, 1));
    EXPECT_EQ(part.screenTint, omath::vec3(0, 0.5f, 0));
    EXPECT_EQ(part.emissionStrength, 2.5f);
    // NaN is unequal to itself, so it has to be asked for by isnan.
    EXPECT_TRUE(std::isnan(part.maskAlphaThreshold));
    EXPECT_EQ(part.opacity, 0.75f);
    ASSERT_EQ(part.masks.size(), 1u);
    // The uuid 6 has become a pointer to the node itself, the root's second child.
    EXPECT_EQ(part.masks[0].maskSrc, &dynamic_cast<ombrel::Mask&>(puppet->root().child(1)));
    EXPECT_EQ(part.dodgeCount(), 1u);
    EXPECT_EQ(part.maskCount(), 0u);

    // The UVs reached their buffer.
    std::vector<float> uvs(6, -1);
    // Reads 24 bytes, six floats of 4. They start as -1, a value the mesh does not use, so a read
    // that fills nothing cannot pass.
    platform::gl().glBindBuffer(GL_ARRAY_BUFFER, part.uvbo());
    platform::gl().glGetBufferSubData(GL_ARRAY_BUFFER, 0, 24, uvs.data());
    EXPECT_EQ(uvs, (std::vector<float>{0, 0, 1, 0, 0, 1}));

    ombrel::json::Writer writer;
    writer.beginObject();
    part.serializeSelf(writer, true);
    writer.endObject();
    // The text is not a copy of the input: three textures are written where four were read, and
    // the tint appears though the model left it out.
    EXPECT_NE(
        writer.text().find(
            R"("textures":[0,4294967295,1],"blend_mode":"Multiply","tint":[1,1,1],)"
            R"("screenTint":[0,0.5,0],"emissionStrength":2.5,"masks":[{"source":6,"mode":"DodgeMask"}],)"
            R"("mask_threshold":"nan","opacity":0.75)"),
        std::string::npos)
        << writer.text();
    // The partial form names textures by their own uuid and not by their slot in the puppet. The
    // empty slot keeps its 4294967295, so positions still match.
    ombrel::json::Writer partial;
    partial.beginObject();
    part.serializePartial(partial, false);
    partial.endObject();
    const std::string uuids = "\"textureUUIDs\":[" + std::to_string(part.textures[0]->uuid()) +
                              ",4294967295," + std::to_string(part.textures[2]->uuid()) + "]";
    EXPECT_NE(partial.text().find(uuids), std::string::npos) << partial.text();
}

TEST_F(PartDisplay, AFixtureReadAndWrittenTwiceGivesTheSameModel) {
    const auto first = renderPuppet();
    // The comparison is between two written forms and not with the fixture's own text, which may
    // be laid out differently or leave out defaults.
    const std::string written = puppet_writer::modelJson(*first);
    // The written model refers to textures by position, so the same images must be supplied in the
    // same order.
    const auto second = ombrel::readPuppetFile(testing_support::puppetFile(
        written, {"quad_2x2.png", "green_1x1.png", "glow_1x1.png", "bump_1x1.png"}));
    EXPECT_EQ(puppet_writer::modelJson(*second), written);
    // Two outputs that lost the textures alike would still be equal, so one known list is looked
    // for as well.
    EXPECT_NE(written.find(R"("textures":[1,2,3])"), std::string::npos) << written;
}

TEST_F(PartDisplay, ReadFailuresNameWhatIsWrong) {
    // The two members a part cannot do without. With them in place, a case fails for the member it
    // adds and for nothing else.
    const std::string required = R"("opacity":1,"mask_threshold":0.5)";
    struct Case {
        std::string members;
        std::string message;
        std::string mesh = triangle;
    };
    // Names of modes are matched with their letter case, so "mask" and "multiply" are refused.
    // "masked_by" needs "mask_mode" beside it, and its entries must be numbers and not strings.
    const Case cases[] = {
        {R"("mask_threshold":0.5)", "Empty value: \"opacity\" is missing"},
        {R"("opacity":1)", "Empty value: \"mask_threshold\" is missing"},
        {R"("opacity":true,"mask_threshold":0.5)", "Wrong kind of value for \"opacity\": expected a number"},
        {required + R"(,"masked_by":[6])", "Empty value: \"mask_mode\" is missing"},
        {required + R"(,"masked_by":[6],"mask_mode":"mask")",
         "Unable to deserialize string 'mask' to MaskingModeAllowed keys:allowedKeys"},
        {required + R"(,"masked_by":["6"],"mask_mode":"Mask")",
         "Wrong kind of value for \"masked_by\": expected an unsigned integer, found string"},
        {required + R"(,"blend_mode":"multiply")",
         "Unable to deserialize string 'multiply' to BlendModeAllowed keys:allowedKeys"},
        {required + R"(,"textures":[2])", "Texture slot 2 does not exist: the puppet file has 2 textures"},
        {required + R"(,"textures":5)", "\"textures\" of part \"P\" must be an array, not a number"},
        {required + R"(,"masks":{})", "\"masks\" of \"P\" must be an array or null, not a object"},
        // The drawable's own problem fails the part too.
        {required, "but only 1 vertices", R"({"verts":[0,0],"indices":[0,1,2]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members + " " + c.mesh);
        const std::string failure = readFailure(c.members, c.mesh);
        // Looks for the message inside the text, so anything added around it does not matter.
        EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
        // A read that throws must still end the texture load pass, or it would remain active when
        // the next puppet is read.
        EXPECT_FALSE(ombrel::textureLoadPassActive());
    }
}

TEST_F(PartDisplay, OlderMaskListsGiveWayToMasks) {
    struct Case {
        const char* members;
        std::vector<std::pair<std::uint32_t, MaskingMode>> masks;
    };
    // Uuid 7 is a plain node and 9 names nothing: both are dropped when linking.
    const Case cases[] = {
        {R"("masked_by":[6,7,9],"mask_mode":"DodgeMask")", {{6, MaskingMode::DodgeMask}}},
        {R"("masked_by":[6],"mask_mode":"Mask","masks":[{"source":6,"mode":"DodgeMask"}])",
         {{6, MaskingMode::DodgeMask}}},
        {R"("masked_by":[6],"mask_mode":"Mask","masks":null)", {}},
        {R"("masks":[{"source":6},{"source":6,"mode":"Mask"},{"mode":"Mask","source":6}])",
         {{6, MaskingMode::Mask}, {6, MaskingMode::Mask}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        auto puppet = readModel(std::string(R"("opacity":1,"mask_threshold":0.5,)") + c.members);
        const Part& part = partNamed(*puppet, "P");
        // Stops the test on a difference, because the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(part.masks.size(), c.masks.size());
        for (std::size_t i = 0; i < c.masks.size(); ++i) {
            EXPECT_EQ(part.masks[i].maskSrcUUID, c.masks[i].first);
            EXPECT_EQ(part.masks[i].mode, c.masks[i].second);
            const ombrel::Drawable* source = part.masks[i].maskSrc.get();
            // Must stop before the name is read through the pointer.
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->name, "Cut");
        }
    }
}

TEST_F(PartDisplay, BindableValuesActOnTheirOffsetsForOneFrame) {
    auto puppet = renderPuppet();
    Part& part = partNamed(*puppet, "Quad");
    // Neutral from the start: a part drawn before its first update keeps its colour.
    EXPECT_EQ(part.effectiveTint(), omath::vec3(1, 1, 1));
    // Begins a frame so that the offsets are at their neutral values: 1 for those that multiply
    // and 0 for those that add. The list also holds two names from the base node, which a part
    // must still answer to.
    part.beginFrameUpdate();
    const std::pair<const char*, float> defaults[] = {
        {"tint.r", 1},           {"tint.g", 1},        {"tint.b", 1},       {"opacity", 1},
        {"screenTint.r", 0},     {"screenTint.g", 0},  {"screenTint.b", 0}, {"alphaThreshold", 0},
        {"emissionStrength", 1}, {"transform.s.y", 1}, {"zSort", 0},
    };
    for (const auto& [name, value] : defaults) {
        EXPECT_TRUE(part.hasBindableValue(name)) << name;
        EXPECT_EQ(part.defaultBindableValue(name), value) << name;
        EXPECT_EQ(part.getBindableValue(name), value) << name;
    }
    EXPECT_FALSE(part.hasBindableValue("tint.a"));
    EXPECT_TRUE(std::isnan(part.defaultBindableValue("tint.a")));
    EXPECT_FALSE(part.setBindableValue("tint.a", 1));

    part.tint = omath::vec3(1, 2, 1);
    part.screenTint = omath::vec3(0.2f, 0.9f, 0);
    // Two rounds show how the values gather: the tint multiplies to 0.5 × 0.5 = 0.25, the screen
    // tint adds up to 0.15 + 0.15 = 0.3.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(part.setBindableValue("tint.r", 0.5f));
        EXPECT_TRUE(part.setBindableValue("screenTint.g", 0.15f));
    }
    // NaN switches the offset off for this component: the stored 2 comes through as it is, not
    // even clamped to 1.
    part.setBindableValue("tint.g", std::numeric_limits<float>::quiet_NaN());
    part.setBindableValue("alphaThreshold", 0.2f);
    part.setBindableValue("emissionStrength", 1);
    part.setBindableValue("opacity", 0);
    // Not one of the part's own values, so this goes through to the handling in the base node.
    part.setBindableValue("transform.t.x", 3);
    EXPECT_EQ(part.getBindableValue("tint.r"), 0.25f);
    EXPECT_FLOAT_EQ(part.getBindableValue("screenTint.g"), 0.3f);
    EXPECT_EQ(part.getBindableValue("transform.t.x"), 3.0f);
    // Clamped to [0, 1], except a component whose offset is NaN and the emission.
    EXPECT_EQ(part.effectiveTint(), omath::vec3(0.25f, 2, 1));
    // Green is 0.9 + 0.3 = 1.2, clamped to 1; the other two have no offset and keep their stored
    // values.
    EXPECT_EQ(part.effectiveScreenTint(), omath::vec3(0.2f, 1, 0));
    EXPECT_FLOAT_EQ(part.effectiveMaskThreshold(), 0.7f);
    EXPECT_EQ(part.effectiveEmissionStrength(), 1.0f);
    EXPECT_EQ(part.effectiveOpacity(), 0.0f);

    part.beginFrameUpdate();
    // The NaN is gone too, so the offsets are set anew and not scaled back, which could never
    // clear it.
    for (const auto& [name, value] : defaults) EXPECT_EQ(part.getBindableValue(name), value) << name;
}

// Clears whatever framebuffer is bound for drawing, and leaves the clear colour changed for later
// clears.
void clearWindowTo(float r, float g, float b) {
    platform::gl().glClearColor(r, g, b, 1);
    platform::gl().glClear(GL_COLOR_BUFFER_BIT);
}

// The quad (16 × 16 at (10, -6)) covers pixels 34 to 49 across and 18 to 33
// down; its 2 × 2 texels 8 pixels each. "Lit" covers 8 to 23 across, 40 to 55 down.
TEST_F(PartDisplay, DrawnThroughTheSceneItLandsInPlaceOverTheBackground) {
    auto puppet = renderPuppet();
    // The world's origin falls on the middle of the viewport, pixel 32. The quad's centre (10, -6)
    // is therefore at (42, 26), and 8 pixels to either side give the ranges above.
    ombrel::setViewportSize(64, 64);
    // Must come before drawScene, which lays the scene over what is already there; the blue then
    // shows wherever the scene is transparent.
    clearWindowTo(0, 0, 1);
    testing_support::drawFrame(*puppet);
    ombrel::drawScene(omath::vec4(0, 0, 64, 64));
    const Pixels pixels(64, 64);
    const Rgba blue = rgba(0, 0, 1);
    EXPECT_EQ(pixels.at(38, 22), (Rgba{200, 40, 40, 255}));
    EXPECT_EQ(pixels.at(46, 22), (Rgba{0, 90, 180, 255}));
    // Half-transparent olive, premultiplied, over the blue background.
    EXPECT_TRUE(colorNear(pixels.at(38, 30), (Rgba{60, 60, 127, 255})));
    // The fourth texel is fully transparent, so the background shows although the pixel lies
    // inside the quad.
    EXPECT_EQ(pixels.at(46, 30), blue);
    // The edges: (34, 18) is the quad's first pixel, while 33 and 50 across and 17 down lie just
    // outside. (49, 33) is its last pixel but falls on the transparent texel, so it is blue as
    // well.
    EXPECT_EQ(pixels.at(34, 18), (Rgba{200, 40, 40, 255}));
    EXPECT_EQ(pixels.at(33, 22), blue);
    EXPECT_EQ(pixels.at(38, 17), blue);
    EXPECT_EQ(pixels.at(49, 33), blue);
    EXPECT_EQ(pixels.at(50, 22), blue);
    EXPECT_EQ(pixels.at(16, 48), rgba(0, 1, 0));
    EXPECT_EQ(pixels.at(30, 10), blue);
}

// The shader's colour: the texel screened by the screen tint (weighted by
// its alpha), times the tint and the opacity.
Rgba shade(const Rgba& texel, const omath::vec3& tint, const omath::vec3& screen, double opacity) {
    // Works on premultiplied colour, so a transparent texel stays empty under any screen tint. For
    // red 200 with a screen tint of 0.4 and full alpha: 1 - (1 - 0.784) × (1 - 0.4) = 0.871. The
    // tint leaves alpha alone; opacity scales both.
    const double a = texel.a / 255.0;
    const double c[3] = {texel.r / 255.0, texel.g / 255.0, texel.b / 255.0};
    double out[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const double screened = 1 - (1 - c[i]) * (1 - screen[i] * a);
        out[i] = std::min(1.0, screened * tint[i] * opacity);
    }
    return rgba(out[0], out[1], out[2], a * opacity);
}

TEST_F(PartDisplay, TintScreenTintAndOpacityShadeThePremultipliedTexel) {
    struct Case {
        const char* what;
        omath::vec3 tint;
        omath::vec3 screenTint;
        float opacity;
        std::vector<std::pair<const char*, float>> bindings;
        // What the shader sees after clamping.
        omath::vec3 effectiveTint;
        omath::vec3 effectiveScreen;
        float effectiveOpacity;
    };
    const omath::vec3 one(1, 1, 1);
    const omath::vec3 zero(0, 0, 0);
    // The last three columns are worked out by hand and not by the part: a stored tint of 2 counts
    // as 1, a screen tint of 0.9 + 0.3 is held at 1, and an opacity of 0.8 bound to 0.5 gives 0.4.
    const Case cases[] = {
        {"as stored", one, zero, 1, {}, one, zero, 1},
        {"tint", {0.5f, 1, 0.25f}, zero, 1, {}, {0.5f, 1, 0.25f}, zero, 1},
        {"screen tint", one, {0.4f, 0, 1}, 1, {}, one, {0.4f, 0, 1}, 1},
        {"opacity", one, zero, 0.5f, {}, one, zero, 0.5f},
        {"all three", {0.8f, 0.6f, 1}, {0.2f, 0.5f, 0}, 0.7f, {}, {0.8f, 0.6f, 1}, {0.2f, 0.5f, 0}, 0.7f},
        {"tint above one", {2, 1, 1}, zero, 1, {}, one, zero, 1},
        {"bound tint", one, zero, 1, {{"tint.r", 0.5f}, {"tint.b", 0.5f}}, {0.5f, 1, 0.5f}, zero, 1},
        {"bound screen tint", one, {0, 0.9f, 0}, 1, {{"screenTint.g", 0.3f}}, one, {0, 1, 0}, 1},
        {"bound opacity", one, zero, 0.8f, {{"opacity", 0.5f}}, one, zero, 0.4f},
        {"opacity bound to zero", one, zero, 1, {{"opacity", 0}}, one, zero, 0},
    };
    auto puppet = renderPuppet();
    Part& quad = partNamed(*puppet, "Quad");
    ombrel::setViewportSize(64, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same part serves all cases, so the three fields are written anew for each, or a case
        // would inherit the one before.
        quad.tint = c.tint;
        quad.screenTint = c.screenTint;
        quad.opacity = c.opacity;
        ombrel::beginScene();
        puppet->update();
        // Bindings hold for one frame, so they go in after its update and before its draw.
        for (const auto& [name, value] : c.bindings) quad.setBindableValue(name, value);
        puppet->draw();
        ombrel::endScene();
        const Pixels albedo = testing_support::sceneAlbedo();
        // One opaque and one half-transparent texel: the second shows whether the screen tint is
        // weighted by alpha. The fully transparent one has to stay empty in every case.
        EXPECT_TRUE(colorNear(albedo.at(38, 22), shade({200, 40, 40, 255}, c.effectiveTint, c.effectiveScreen,
                                                       c.effectiveOpacity)));
        EXPECT_TRUE(colorNear(albedo.at(38, 30), shade({60, 60, 0, 128}, c.effectiveTint, c.effectiveScreen,
                                                       c.effectiveOpacity)));
        EXPECT_EQ(albedo.at(46, 30), rgba(0, 0, 0, 0));
    }
}

TEST_F(PartDisplay, DeformationOriginUvsAndThePuppetTransformPlaceTheMesh) {
    auto puppet = renderPuppet();
    Part& quad = partNamed(*puppet, "Quad");
    ombrel::setViewportSize(64, 64);
    const Rgba red{200, 40, 40, 255};
    const Rgba blue{0, 90, 180, 255};
    const Rgba none = rgba(0, 0, 0, 0);

    // Every vertex pushed 8 pixels to the right.
    ombrel::beginScene();
    puppet->update();
    // Set after the update and before the draw, so it is this frame's deformation. The red texel
    // moves from 34-41 to 42-49 across, which leaves pixel 38 empty.
    for (omath::vec2& offset : quad.deformation) offset = omath::vec2(8, 0);
    quad.updateDeformation();
    puppet->draw();
    ombrel::endScene();
    Pixels pixels = testing_support::sceneAlbedo();
    EXPECT_EQ(pixels.at(38, 22), none);
    EXPECT_EQ(pixels.at(46, 22), red);
    EXPECT_EQ(pixels.at(54, 22), blue);

    // A new mesh with the origin 4 to the right and the texture mirrored.
    ombrel::MeshData mirrored = quad.meshData();
    // An origin 4 to the right moves the mesh 4 to the left, to 30-45 across. The swapped u values
    // put blue on the left and red on the right. Pixel 46 being empty also shows that the push of
    // 8 from before is gone.
    mirrored.origin = omath::vec2(4, 0);
    mirrored.uvs = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    quad.rebuffer(mirrored);
    testing_support::drawFrame(*puppet);
    pixels = testing_support::sceneAlbedo();
    EXPECT_EQ(pixels.at(31, 22), blue);
    EXPECT_EQ(pixels.at(39, 22), red);
    EXPECT_EQ(pixels.at(46, 22), none);

    // The puppet moved and halved: the quad's centre (10 - 4, -6) maps to
    // (-10 + 3, 6 - 3), its texels to 4 pixels.
    puppet->transform.translation = omath::vec3(-10, 6, 0);
    // In pixels the centre (-7, 3) is (25, 35), and a half size of 4 gives 21-28 across and 31-38
    // down. Blue takes 21 to 24 and red 25 to 28, so 20 is just outside and the old place at (31,
    // 22) is empty.
    puppet->transform.scale = omath::vec2(0.5f, 0.5f);
    testing_support::drawFrame(*puppet);
    pixels = testing_support::sceneAlbedo();
    EXPECT_EQ(pixels.at(23, 33), blue);
    EXPECT_EQ(pixels.at(27, 33), red);
    EXPECT_EQ(pixels.at(20, 33), none);
    EXPECT_EQ(pixels.at(31, 22), none);
}

TEST_F(PartDisplay, EmissiveAndBumpChannelsOnBothColourPasses) {
    auto puppet = renderPuppet();
    Part& lit = partNamed(*puppet, "Lit");
    // Half opacity tells the two weightings apart: the texel's own alpha is 1, but the albedo's
    // alpha after shading is 0.5.
    lit.opacity = 0.5f;
    ombrel::setViewportSize(64, 64);
    const ombrel::RenderTargetNames scene = ombrel::sceneTarget();
    // The colours of the single texels in the glow and bump images, as fractions of 255.
    const double glow[3] = {40 / 255.0, 200 / 255.0, 120 / 255.0};
    const double bump[3] = {128 / 255.0, 100 / 255.0, 1};
    // Reads the attachment afresh at each call, so it gives the result of the latest frame, at a
    // pixel inside "Lit".
    const auto channel = [&](GLenum attachment) {
        return testing_support::targetPixels(scene.framebuffer, attachment, 64, 64).at(16, 48);
    };
    const auto scaled = [](const double(&color)[3], double factor) {
        return rgba(color[0] * factor, color[1] * factor, color[2] * factor, 1);
    };

    // One pass over all three channels: emission weighted by the albedo's
    // alpha (opacity included) and the strength 0.5; bump by the albedo's alpha.
    lit.blendMode = ombrel::BlendMode::Normal;
    testing_support::drawFrame(*puppet);
    EXPECT_TRUE(colorNear(channel(GL_COLOR_ATTACHMENT0), rgba(0, 0.5, 0, 0.5)));
    // The factor 0.25 is the opacity 0.5 times the emission strength 0.5. Bump has no strength of
    // its own and keeps 0.5.
    EXPECT_TRUE(colorNear(channel(GL_COLOR_ATTACHMENT1), scaled(glow, 0.25)));
    EXPECT_TRUE(colorNear(channel(GL_COLOR_ATTACHMENT2), scaled(bump, 0.5)));

    // Screen blends each channel as one plus the other minus their product,
    // the fixed-function form keeping the channels' own values over black.
    lit.blendMode = ombrel::BlendMode::Screen;
    testing_support::drawFrame(*puppet);
    EXPECT_TRUE(colorNear(channel(GL_COLOR_ATTACHMENT0), rgba(0, 0.5, 0, 0.5)));
    // What the driver supports decides the route, so both results are valid and the test has to
    // ask which one to expect.
    if (ombrel::advancedBlendSupported()) {
        // The albedo by the advanced equation; emissive and bump in a second
        // pass weighted by the texel's alpha alone, not by the opacity.
        EXPECT_TRUE(colorNear(channel(GL_COLOR_ATTACHMENT1), scaled(glow, 0.5)));
        EXPECT_TRUE(colorNear(channel(GL_COLOR_ATTACHMENT2), scaled(bump, 1)));
    } else {
        // Without the advanced equation all channels go through one pass, so the factors are those
        // of the normal blend mode.
        EXPECT_TRUE(colorNear(channel(GL_COLOR_ATTACHMENT1), scaled(glow, 0.25)));
        EXPECT_TRUE(colorNear(channel(GL_COLOR_ATTACHMENT2), scaled(bump, 0.5)));
    }
}

TEST_F(PartDisplay, APartWithoutAlbedoOrTrianglesDrawsNothing) {
    auto puppet = renderPuppet();
    Part& quad = partNamed(*puppet, "Quad");
    Part& lit = partNamed(*puppet, "Lit");
    ombrel::setViewportSize(64, 64);
    // Empties the albedo slot alone; the mesh stays, so the missing texture must be what stops the
    // drawing.
    quad.textures[Part::albedoSlot].reset();
    ombrel::beginScene();
    puppet->update();
    // Lit leaves its textures bound; the quad must not sample them.
    lit.drawSelf();
    // Drawn directly after "Lit" so that the order is certain. Drawing as a mask takes its own
    // route and must hold back as well.
    quad.drawSelf();
    quad.drawAsMask(false);
    ombrel::endScene();
    Pixels pixels = testing_support::sceneAlbedo();
    // Shows that the scene was really drawn, so the empty pixel at the quad's place means
    // something.
    EXPECT_EQ(pixels.at(16, 48), rgba(0, 1, 0));
    EXPECT_EQ(pixels.at(38, 22), rgba(0, 0, 0, 0));

    ombrel::MeshData empty;
    // A mesh without vertices or indices must be accepted and then draw nothing, although the part
    // still has its textures.
    lit.rebuffer(empty);
    testing_support::drawFrame(*puppet);
    EXPECT_EQ(testing_support::sceneAlbedo().at(16, 48), rgba(0, 0, 0, 0));
}

}  // namespace
