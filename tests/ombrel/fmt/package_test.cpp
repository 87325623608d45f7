/*
 * Builds puppet files in memory, damages chosen bytes and checks what ombrel::readPuppetFile makes
 * of them: an error text, or a puppet's textures, extension data, parameters and drawn pixels. The
 * patched offsets follow one layout with big-endian numbers: an 8-byte magic, a 4-byte JSON
 * length, the JSON, an 8-byte texture marker, a 4-byte count and the texture records, then an
 * optional extension section built alike. Round-trip tests send the text of
 * puppet_writer::modelJson through writer and reader again and expect the same text back. Loading
 * creates GL textures, so a context has to exist before a file is read.
 */
#include "ombrel/fmt/package.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/file.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"
#include "support/puppet_mesh_node.hpp"
#include "support/puppet_render.hpp"
#include "tools/puppet_writer/container.hpp"

OM_TEST_NEEDS(gl);

namespace {

using omath::vec2;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::Puppet;
using puppet_writer::Container;
using testing_support::MeshNode;

// A model that loads without error, so that a failure in a test comes from the bytes changed
// around it. It is 79 bytes long; tests that patch later sections derive their offsets from its
// length, so the text can change without breaking them.
constexpr const char* minimalModel =
    R"({"meta":{"name":"m","version":"1"},"nodes":{"uuid":1,"enabled":true,"zsort":0}})";

platform::Bytes fixture(const char* name) {
    return platform::readFile(std::string(OMBREL_FIXTURE_DIR) + "/" + name);
}

std::string fixtureText(const char* name) {
    const platform::Bytes bytes = fixture(name);
    return std::string(bytes.begin(), bytes.end());
}

// Shares one window among its tests, since a load makes GL textures. The mesh node type is
// registered once here as well: the cast to MeshNode in the parameter test relies on the reader
// having built nodes of that type.
class PackageDisplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing_support::openMainWindow();
        testing_support::registerMeshNode();
    }
    static void TearDownTestSuite() { engine::destroyMainWindow(); }

    // The failure's message, or "" when the file loads; the texture pass
    // must never be left behind.
    static std::string failure(const std::vector<std::uint8_t>& file) {
        std::string message;
        try {
            static_cast<void>(ombrel::readPuppetFile(file));
        } catch (const std::exception& error) {
            message = error.what();
        }
        // Stands after the try block so that it runs for a load that succeeded and for one that
        // threw. A reader that left the pass active on its error path would be caught here, with
        // the load's message attached.
        EXPECT_FALSE(ombrel::textureLoadPassActive()) << message;
        return message;
    }

    static std::vector<std::uint8_t> minimalFile() {
        return puppet_writer::writeContainer(Container{minimalModel, {}, {}, false});
    }
};

// "{}" lacks the nodes as well as the meta, so the expected message also settles that meta is
// looked for first. The good file loaded straight afterwards shows that the failure left no state
// behind that blocks a later load.
TEST_F(PackageDisplay, EmptyModelFailsAndTheNextLoadStillWorks) {
    const std::string json = "{}";
    const auto file = puppet_writer::writeContainer(Container{json, {}, {}, false});
    // Magic 8, JSON length 4, the two characters of "{}", texture marker 8, texture count 4: 26
    // bytes. Without extensions the writer adds no extension section at all, not an empty one.
    ASSERT_EQ(file.size(), 8u + 4 + 2 + 8 + 4);
    EXPECT_EQ(failure(file), "Empty value: \"meta\" is missing");
    EXPECT_EQ(failure(minimalFile()), "");
    // Asked after the load has returned, and still expected to be true.
    EXPECT_TRUE(ombrel::loadingFromFile());
}

TEST_F(PackageDisplay, TheMagicAndTheTextureMarker) {
    auto wrongEighth = minimalFile();
    // Index 7 is the last byte of the magic, so a comparison of just the first seven would let
    // this file through. The next two inputs are shorter than the magic: seven bytes, then none.
    wrongEighth[7] = 1;
    EXPECT_EQ(failure(wrongEighth), "Invalid data format for OLM puppet");
    EXPECT_EQ(failure({'T', 'R', 'N', 'S', 'R', 'T', 'S'}), "Invalid data format for OLM puppet");
    EXPECT_EQ(failure({}), "Invalid data format for OLM puppet");

    auto longJson = minimalFile();
    // Byte 11 is the low byte of the JSON length. Going from 79 to 80 makes the JSON swallow the
    // first byte of the texture marker, so the marker is looked for one byte late and not found.
    longJson[11] = static_cast<std::uint8_t>(longJson[11] + 1);
    EXPECT_EQ(failure(longJson), "Expected Texture Blob section, got nothing!");
    auto hugeJson = minimalFile();
    // Byte 8 is the high byte of the length, which becomes 0xFF00004F, far past the end of a
    // 103-byte file. The reader has to report the absent section and not read out of bounds.
    hugeJson[8] = 0xFF;
    EXPECT_EQ(failure(hugeJson), "Expected Texture Blob section, got nothing!");
    const auto whole = minimalFile();
    // Six bytes off the end remove the 4-byte texture count and the last two bytes of the marker,
    // leaving six of its eight.
    const auto cut = std::vector<std::uint8_t>(whole.begin(), whole.end() - 6);
    EXPECT_EQ(failure(cut), "Expected Texture Blob section, got nothing!");
    // The magic and part of the JSON length, or none of it: no section either.
    for (std::size_t size = 8; size < 12; ++size) {
        EXPECT_EQ(failure(std::vector<std::uint8_t>(whole.begin(),
                                                    whole.begin() + static_cast<std::ptrdiff_t>(size))),
                  "Expected Texture Blob section, got nothing!")
            << size << " bytes";
    }
}

// The encoding bytes 0x7F and 3 differ and neither affects the result: the image data decides the
// format. An empty record still takes up a slot, as a 0 x 0 texture with 4 channels, so the
// indices of later textures do not shift.
TEST_F(PackageDisplay, TextureSlotsEmptySlotsAndTheIgnoredEncodingByte) {
    Container container{minimalModel, {}, {}, false};
    container.textures.push_back({fixture("rgb_5x3.png"), 0x7F});
    container.textures.push_back({});
    container.textures.push_back({fixture("grey_4x2.png"), 3});
    const auto puppet = ombrel::readPuppetFile(puppet_writer::writeContainer(container));
    ASSERT_EQ(puppet->textureSlots.size(), 3u);
    EXPECT_EQ(puppet->textureSlots[0]->size(), omath::vec2i(5, 3));
    EXPECT_EQ(puppet->textureSlots[0]->colorMode(), static_cast<GLenum>(GL_RGB));
    EXPECT_EQ(puppet->textureSlots[1]->size(), omath::vec2i(0, 0));
    EXPECT_EQ(puppet->textureSlots[1]->channels(), 4);
    EXPECT_EQ(puppet->textureSlots[2]->colorMode(), static_cast<GLenum>(GL_RED));
    // Compares the pixels read back from GL with a direct decode of the same image, so an error in
    // upload or row layout shows even where size and colour mode are right.
    EXPECT_EQ(puppet->textureSlots[2]->readPixels(),
              ombrel::DecodedImage::fromMemory(fixture("grey_4x2.png")).data);
    EXPECT_TRUE(puppet->extData.empty());

    // Index 1 lies in the PNG signature, where a P belongs, so the image is no longer recognised.
    // The wording of the error is left open; the load just has to fail.
    container.textures[2].bytes[1] = 'X';
    EXPECT_FALSE(failure(puppet_writer::writeContainer(container)).empty());
}

// The extension section is optional, so a marker that is wrong in its eighth byte or stops after
// seven bytes counts as no section and the puppet loads with empty extData. The texture marker is
// treated differently: without it the load fails.
TEST_F(PackageDisplay, ExtensionSectionAbsentDamagedOrRepeated) {
    Container container{minimalModel, {}, {}, false};
    auto file = puppet_writer::writeContainer(container);
    EXPECT_TRUE(ombrel::readPuppetFile(file)->extData.empty());
    const std::string damaged = "EXT_SECX\0\0\0\0";
    file.insert(file.end(), damaged.begin(), damaged.end());
    EXPECT_TRUE(ombrel::readPuppetFile(file)->extData.empty());
    auto seven = puppet_writer::writeContainer(container);
    seven.insert(seven.end(), {'E', 'X', 'T', '_', 'S', 'E', 'C'});
    EXPECT_TRUE(ombrel::readPuppetFile(seven)->extData.empty());

    // The name "a" comes twice. The later record replaces the earlier one, so extData ends with
    // two entries, "a" holding {3} and "b" holding an empty payload, which is kept as an entry.
    container.extensions = {{"a", {1, 2}}, {"b", {}}, {"a", {3}}};
    auto repeated = puppet_writer::writeContainer(container);
    repeated.push_back(0xEE);  // trailing bytes are ignored
    const auto puppet = ombrel::readPuppetFile(repeated);
    ASSERT_EQ(puppet->extData.size(), 2u);
    EXPECT_EQ(puppet->extData.at("a"), std::vector<std::uint8_t>{3});
    EXPECT_TRUE(puppet->extData.at("b").empty());
}

// A count or length that promises more than the file holds must end in an error naming the record,
// numbered from 0. Each case changes one byte or cuts the file, leaving the rest valid, so the
// record at fault is known.
TEST_F(PackageDisplay, RecordsRunningPastTheEndFailClearly) {
    Container container{minimalModel, {{fixture("rgba_2x2.png"), 0}}, {{"name", {1, 2, 3}}}, false};
    const auto file = puppet_writer::writeContainer(container);
    // Offset of the texture count: 12 bytes of magic and length, 79 of JSON, 8 of marker, so 99.
    const std::size_t textures = 12 + std::string(minimalModel).size() + 8;
    // Offset of the extension marker: past the 4-byte count, the record's 4-byte length and 1-byte
    // encoding, and the image itself.
    const std::size_t extension = textures + 4 + 5 + fixture("rgba_2x2.png").size();
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* what;
    };
    // Works on a copy of the intact file, so the cases do not build on one another.
    auto grow = [&](std::size_t at, std::uint8_t value) {
        auto changed = file;
        changed[at] = value;
        return changed;
    };
    // The offsets pick single bytes of big-endian numbers. In the fifth case the third byte of the
    // name length turns 4 into 0x0104, which is 260; in the last the second byte of the payload
    // length turns 3 into 0x00400003, over four million.
    const Case cases[] = {
        {grow(textures + 3, 2), "texture record 1"},         // N = 2, one record
        {grow(textures + 4 + 2, 0x10), "texture record 0"},  // L beyond the file
        {std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(textures + 6)),
         "texture record 0"},                                            // cut inside L
        {grow(extension + 8 + 3, 9), "extension record 1"},              // M = 9
        {grow(extension + 12 + 2, 1), "extension record 0"},             // n beyond the file
        {grow(extension + 12 + 4 + 4 + 1, 0x40), "extension record 0"},  // p beyond the file
    };
    for (const Case& c : cases) {
        const std::string message = failure(c.bytes);
        EXPECT_NE(message.find("cut short"), std::string::npos) << message;
        EXPECT_NE(message.find(c.what), std::string::npos) << message;
    }
    // The untouched file loads, which ties the failures above to the changes made.
    EXPECT_EQ(failure(file), "");
}

// A grey run-length TGA of width x height pixels, all one value: a few
// bytes per 128 pixels, so a file of 2 MB holds a texture of 128 MB.
std::vector<std::uint8_t> greyRunLengthTga(std::uint16_t width, std::uint16_t height) {
    // An 18-byte header with width and height stored low byte first in bytes 12 to 15. The height
    // 8193, for example, is 0x2001 and is stored as 0x01, 0x20.
    std::vector<std::uint8_t> tga = {0,
                                     0,
                                     11,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     static_cast<std::uint8_t>(width & 0xFF),
                                     static_cast<std::uint8_t>(width >> 8),
                                     static_cast<std::uint8_t>(height & 0xFF),
                                     static_cast<std::uint8_t>(height >> 8),
                                     8,
                                     0};
    // Widened before multiplying: two 16-bit values are promoted to int, and 65535 x 65535 would
    // overflow it.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    for (std::uint64_t done = 0; done < pixels; done += 128) {
        // A packet stores its run length less one in the low seven bits, with the top bit marking
        // a run. A full run of 128 gives 0xFF; a remainder of 5 pixels would give 0x84.
        const auto run = static_cast<std::uint8_t>(std::min<std::uint64_t>(128, pixels - done) - 1);
        tga.insert(tga.end(), {static_cast<std::uint8_t>(0x80 | run), 90});
    }
    return tga;
}

// Texture slots are bounded by count and by their pixels in all, each
// refusal before the next texture is made.
TEST_F(PackageDisplay, TexturesPastThePuppetsBudgetAreRefused) {
    auto many = minimalFile();
    const std::size_t count = 12 + std::string(minimalModel).size() + 8;
    // The file holds no records behind this count. The message about the limit, and not one about
    // a record cut short, shows that the count is checked before any record is read.
    many[count + 1] = 1;  // N = 0x00010001
    many[count + 3] = 1;
    EXPECT_EQ(failure(many),
              "The puppet file declares 65537 texture records, more than the 65536 a "
              "puppet may have");

    Container container{minimalModel, {}, {}, false};
    // 16384 x 8193 is 134234112 pixels, one row more than half the budget of 16384 x 16384. One
    // such texture fits and two exceed the budget by 32768 pixels. The empty slot between them
    // adds no pixels but is counted, hence record 2 in the message.
    const std::vector<std::uint8_t> half = greyRunLengthTga(16384, 8193);
    container.textures = {{half, 0}, {}, {half, 0}};
    EXPECT_EQ(failure(puppet_writer::writeContainer(container)),
              "The puppet's textures pass 268468224 pixels in all at texture record 2, more than "
              "the 268435456 a puppet may have");
}

TEST_F(PackageDisplay, RichModelRoundTripsThroughTheWriter) {
    Container container{fixtureText("rich_puppet.json"),
                        {{fixture("rgb_5x3.png"), 0}, {}, {fixture("rgba_2x2.png"), 0}},
                        {{"com.example.notes", {'h', 'i'}}},
                        false};
    const auto first = ombrel::readPuppetFile(puppet_writer::writeContainer(container));
    const std::string written = puppet_writer::modelJson(*first);

    // The first text comes from a hand-made model, so it is not compared with the fixture. What
    // must hold is that writing is stable: reading the writer's own output and writing it again
    // changes nothing.
    container.json = written;
    const auto second = ombrel::readPuppetFile(puppet_writer::writeContainer(container));
    EXPECT_EQ(puppet_writer::modelJson(*second), written);

    // What the first read made of the file.
    EXPECT_EQ(first->root().name, "Root");
    EXPECT_EQ(first->meta.thumbnailId, 2u);
    EXPECT_EQ(first->physics.gravity, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(first->extData.at("com.example.notes"), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(first->rootParts.size(), 2u);
    GLint filter = 0;
    // glGetTexParameteriv asks the texture bound to the active unit, so the slot has to be bound
    // first.
    first->textureSlots[0]->bind(0);
    platform::gl().glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    // Infinities and NaN are written as strings because JSON numbers cannot express them.
    // Neighbouring literals without a comma join into one search text, so the parameter entry also
    // checks the order of the fields and that parameter 8 follows directly after 7.
    for (const char* expected :
         {R"("zsort":"+inf")", R"("zsort":"nan")", R"("zsort":"-inf")", R"("zsort":-1e-07)",
          R"("gravity":"-inf")", R"("name":"Tail")", R"("copyright":"(c) \"quoted\" é")", R"("contact":null)",
          R"("artist":null)", R"("allowedUsers":"Everyone")",
          R"("param":[{"uuid":7,"name":"Head:: Yaw-Pitch","is_vec2":false,"min":[0,0],"max":[1,1],)"
          R"("defaults":[0,0],"axis_points":[[0,1],[0,1]],"merge_mode":"Additive","bindings":[]},)"
          R"({"uuid":8,"name":"Mouth:: Shape",)",
          R"("automation":null,"animations":null)", R"("grid_axes":[[0,5,10],[0,10]])"}) {
        EXPECT_NE(written.find(expected), std::string::npos) << expected;
    }
    // A plain search through the whole text; the quotes around Old restrict that match to a
    // complete JSON string.
    for (const char* absent : {"Scratch", "\"Old\"", "NotThis", "somethingNew", "Breathing"}) {
        EXPECT_EQ(written.find(absent), std::string::npos) << absent;
    }
    // The second read has no scratch node: the writer left it out.
    EXPECT_NE(first->toString().find("[Tmp] Scratch <103>"), std::string::npos);
    EXPECT_EQ(second->toString().find("Scratch"), std::string::npos);
}

TEST_F(PackageDisplay, AParameterFixtureFileLoadsMovesTheModelAndRoundTrips) {
    puppet_writer::Container container{"", {{fixture("rgba_2x2.png"), 0}}, {}, false};
    const auto first = ombrel::readPuppetFile(fixture("params_puppet.puppet"));
    ASSERT_EQ(first->parameters.size(), 2u);
    Parameter& yaw =
        *first->parameters[static_cast<std::size_t>(first->findParameterIndex("Head:: Yaw-Pitch"))];
    Parameter& open = *first->parameters[static_cast<std::size_t>(first->findParameterIndex("Mouth:: Open"))];
    // The binding of a node the file does not have is gone; values start at the defaults.
    EXPECT_EQ(yaw.bindings().size(), 2u);
    EXPECT_EQ(open.value, vec2(0.25f, 0));
    // Compares addresses: the lane must point at the puppet's own parameter object, so that what
    // the animation sets is what the bindings read.
    EXPECT_EQ(first->animations.at("talk").lanes[0].paramRef->param, &open);
    EXPECT_TRUE(first->automation.empty());

    Node& head = *Puppet::findNodeByUuid(first->root(), 10);
    auto& mouth = dynamic_cast<MeshNode&>(*Puppet::findNodeByUuid(first->root(), 11));
    yaw.value = vec2(0.5f, 0.5f);
    first->update();
    // Bilinear on x halfway between 0 and 10; nearest on y picks the far keypoint.
    EXPECT_EQ(head.offsetTransform.translation.x(), 5);
    EXPECT_EQ(head.offsetTransform.translation.y(), -4);
    EXPECT_EQ(mouth.computeWorldTransform().translation, omath::vec3(5, -54, 0));
    EXPECT_EQ(mouth.deformation, (std::vector<vec2>{vec2(0, 0), vec2(0, 0), vec2(-0.5f, 2), vec2(0.5f, 2)}));
    EXPECT_EQ(mouth.zSort(), -1);
    // The deformation follows the value linearly: 0.25 gave vertex 3 the offset (0.5, 2), and 1
    // gives (2, 8). It is not (2.5, 10), so an update starts from the rest pose and does not add
    // to the previous one.
    open.value = vec2(1, 0);
    first->update();
    EXPECT_EQ(testing_support::uploadedDeformation(mouth, 4)[3], vec2(2, 8));
    EXPECT_EQ(mouth.zSort(), -1.5f);

    const std::string written = puppet_writer::modelJson(*first);
    container.json = written;
    // The first puppet has been posed and updated by now and the second has not, yet both must
    // write the same text. Offsets and current values must therefore stay out of the model's JSON.
    const auto second = ombrel::readPuppetFile(puppet_writer::writeContainer(container));
    EXPECT_EQ(puppet_writer::modelJson(*second), written);
    // Searches all of the text, so no other number in the fixture may contain these digits.
    EXPECT_EQ(written.find("404"), std::string::npos);
    for (const char* expected :
         {R"("automation":null)", R"("merge_mode":"Forced","bindings":[{"node":11,"param_name":"deform")",
          R"("animations":{"nod":{"timestep":0.0166,"additive":true,"length":8,"leadIn":0,"leadOut":8,)"
          R"("animationWeight":"nan","lanes":[{"interpolation":"Linear","uuid":100,"target":1,)",
          R"("keyframes":[{"frame":0,"value":0,"tension":0.5},{"frame":10,"value":1,"tension":0.5},)",
          R"("interpolate_mode":"Stepped")", R"("defaults":[0.25,0])"}) {
        EXPECT_NE(written.find(expected), std::string::npos) << expected;
    }
}

// Where two nodes (or two parameters) share a uuid, every reference finds
// the first in a pre-order walk from the root (parameters: in list order),
// also while the puppet links all of them at once.

class PuppetSceneDisplay : public testing_support::PuppetRenderTest {};

// composite_puppet.puppet: a half-transparent backdrop, a composite of two
// parts blended by Multiply at opacity 0.5 (which "Sway" doubles), and a mesh
// group that "Sway" moves 8 to the right with the part "Flag" below it.
TEST_F(PuppetSceneDisplay, ACompositeAndMeshGroupFixtureLoadsUpdatesAndDraws) {
    const auto first = ombrel::readPuppetFile(testing_support::ombrelFixture("composite_puppet.puppet"));
    // Fixes the picture at 64 x 64 before the first draw; the sample points below are given
    // relative to its middle column, 32.
    ombrel::setViewportSize(64, 64);
    ASSERT_EQ(first->rootParts.size(), 3u);
    EXPECT_EQ(first->rootParts[1]->name, "Layers");
    Parameter& sway = *first->parameters[0];
    using testing_support::colorNear;
    using testing_support::rgba;
    // The texels of layer_back_1x1.png and layer_lower_1x1.png, premultiplied.
    const double back[4] = {60 / 255.0, 120 / 255.0, 30 / 255.0, 0.6};
    const double lower[3] = {230 / 255.0, 26 / 255.0, 128 / 255.0};
    // Multiply blending with an opaque source over the premultiplied backdrop, whose alpha of 0.6
    // stays as it is. For red at opacity 0.5: 0.902 x 0.5 x 0.235 + 0.235 x 0.5 is about 0.224; at
    // opacity 1 it is about 0.212.
    const auto multiplied = [&](double opacity) {
        double out[3];
        for (int c = 0; c < 3; ++c) out[c] = lower[c] * opacity * back[c] + back[c] * (1 - opacity);
        return rgba(out[0], out[1], out[2], back[3]);
    };
    const auto lowerOverBack = rgba(lower[0], lower[1], lower[2]);
    const auto backdrop = rgba(back[0], back[1], back[2], back[3]);

    testing_support::drawFrame(*first);
    testing_support::Pixels albedo = testing_support::sceneAlbedo();
    EXPECT_TRUE(colorNear(albedo.at(32 - 16, 12), multiplied(0.5)));
    // Two points in row 48, 16 pixels apart, follow the flag. At rest it covers column 26 and not
    // 42; after moving 8 to the right it covers 42 and has left 26, so the two expected colours
    // change places.
    EXPECT_TRUE(colorNear(albedo.at(32 - 6, 48), lowerOverBack));
    EXPECT_TRUE(colorNear(albedo.at(32 + 10, 48), backdrop));

    sway.value = vec2(1, 0);
    testing_support::drawFrame(*first);
    albedo = testing_support::sceneAlbedo();
    EXPECT_TRUE(colorNear(albedo.at(32 - 16, 12), multiplied(1)));
    EXPECT_TRUE(colorNear(albedo.at(32 - 6, 48), backdrop));
    EXPECT_TRUE(colorNear(albedo.at(32 + 10, 48), lowerOverBack));

    puppet_writer::Container container{"", {}, {}, false};
    // The model's JSON carries no image data, so the images are supplied again. Their order gives
    // the slot numbers that the parts refer to.
    for (const char* image : {"layer_back_1x1.png", "layer_lower_1x1.png", "layer_upper_1x1.png"}) {
        container.textures.push_back({testing_support::ombrelFixture(image), 0});
    }
    container.json = puppet_writer::modelJson(*first);
    const auto second = ombrel::readPuppetFile(puppet_writer::writeContainer(container));
    EXPECT_EQ(puppet_writer::modelJson(*second), container.json);
    for (const char* expected :
         {R"("type":"Composite")", R"("propagate_meshgroup":true,"masks":[{"source":30,"mode":"DodgeMask"}])",
          R"("dynamic_deformation":false,"translate_children":true)"}) {
        EXPECT_NE(container.json.find(expected), std::string::npos) << expected;
    }
}

}  // namespace
