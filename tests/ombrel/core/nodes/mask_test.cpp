#include "ombrel/core/nodes/mask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrel/core/nodes/part.hpp"
#include "support/needs.hpp"
#include "support/puppet_render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using ombrel::MaskBinding;
using ombrel::MaskingMode;
using ombrel::Part;
using testing_support::Rgba;
using testing_support::rgba;

// mask_puppet.json: the green part "Masked" covers the whole 64 × 64 scene;
// the mask nodes A (x from -28 to -4) and B (-20 to -12) and the disabled
// part C (4 to 28; alpha 0.6 left of 16, 0.2 right of it) are its sources,
// all the full height.
class MaskDisplay : public testing_support::PuppetRenderTest {
  protected:
    void SetUp() override {
        PuppetRenderTest::SetUp();
        puppet =
            testing_support::loadFixturePuppet("mask_puppet.json", {"green_1x1.png", "alpha_steps_2x1.png"});
        masked = &dynamic_cast<Part&>(node("Masked"));
        ombrel::setViewportSize(64, 64);
    }
    void TearDown() override {
        puppet.reset();
        PuppetRenderTest::TearDown();
    }

    ombrel::Node& node(std::string_view name) const {
        for (const auto& child : puppet->root().children()) {
            if (child->name == name) return *child;
        }
        throw std::runtime_error("no node " + std::string(name));
    }
    ombrel::Drawable* drawable(std::string_view name) const {
        return &dynamic_cast<ombrel::Drawable&>(node(name));
    }

    // Whether the masked part shows at each of these x positions (puppet
    // space) of the middle row.
    std::vector<bool> shownAt(std::initializer_list<int> xs) {
        testing_support::drawFrame(*puppet);
        const testing_support::Pixels albedo = testing_support::sceneAlbedo();
        std::vector<bool> shown;
        for (int x : xs) {
            const Rgba pixel = albedo.at(32 + x, 32);
            EXPECT_TRUE(pixel == rgba(0, 1, 0) || pixel == rgba(0, 0, 0, 0)) << x << ": " << pixel;
            shown.push_back(pixel == rgba(0, 1, 0));
        }
        return shown;
    }

    std::unique_ptr<ombrel::Puppet> puppet;
    Part* masked = nullptr;
};

TEST_F(MaskDisplay, BindingsFromTheFileAreLinkedToTheirSources) {
    // Uuid 999 names nothing and 1 is the root, a plain node: both are dropped.
    ASSERT_EQ(masked->masks.size(), 3u);
    EXPECT_EQ(masked->masks[0].maskSrc, drawable("A"));
    EXPECT_EQ(masked->masks[1].maskSrc, drawable("B"));
    EXPECT_EQ(masked->masks[1].mode, MaskingMode::DodgeMask);
    EXPECT_EQ(masked->masks[2].maskSrc, drawable("C"));
    EXPECT_EQ(masked->maskCount(), 2u);
    EXPECT_EQ(masked->dodgeCount(), 1u);
    EXPECT_TRUE(masked->isMaskedBy(*drawable("C")));
    EXPECT_FALSE(masked->isMaskedBy(*masked));
    EXPECT_EQ(masked->maskIndexOf(drawable("B")), 1);
    EXPECT_EQ(masked->maskIndexOf(nullptr), -1);
    EXPECT_EQ(masked->maskIndexOfUuid(23), 2);
    EXPECT_EQ(masked->maskIndexOfUuid(999), -1);

    ombrel::json::Writer writer;
    writer.beginObject();
    node("A").serializeSelf(writer, true);
    writer.endObject();
    EXPECT_EQ(writer.text(),
              R"({"uuid":21,"name":"A","type":"Mask","enabled":true,"zsort":0,)"
              R"("transform":{"trans":[-16,0,0],"rot":[0,0,0],"scale":[1,1]},"lockToRoot":false,)"
              R"("mesh":{"verts":[-12,-32,12,-32,-12,32,12,32],"indices":[0,1,2,1,3,2],"origin":[0,0],)"
              R"("grid_axes":[]}})");
}

// [Mask A, DodgeMask B, Mask C]: the stencil starts at 0, A's area becomes 1,
// B's 0, C's 1 where its albedo is more opaque than 0.5. C is disabled and
// still masks; the mask nodes never draw in colour.
TEST_F(MaskDisplay, MaskAndDodgeSourcesWriteTheStencilInOrder) {
    EXPECT_EQ(shownAt({-30, -24, -16, -8, 0, 10, 22, 30}),
              (std::vector<bool>{false, true, false, true, false, true, false, false}));

    // Only dodge bindings: the stencil starts at 1 and the sources cut holes.
    masked->masks = {masked->masks[1], {23, MaskingMode::DodgeMask, drawable("C")}};
    EXPECT_EQ(shownAt({-30, -24, -16, -8, 0, 10, 22, 30}),
              (std::vector<bool>{true, true, false, true, true, false, true, true}));

    // A later binding overwrites an earlier one.
    masked->masks = {{22, MaskingMode::DodgeMask, drawable("B")}, {21, MaskingMode::Mask, drawable("A")}};
    EXPECT_EQ(shownAt({-24, -16, 0}), (std::vector<bool>{true, true, false}));
}

// A source taken out of the puppet, whether destroyed or kept, writes
// nothing: the stencil stays as the other bindings made it. The bindings
// stay in the list (and keep their modes for the stencil's start value).
TEST_F(MaskDisplay, ARemovedSourceLeavesTheStencilAsTheOtherBindingsMadeIt) {
    const std::initializer_list<int> xs = {-30, -24, -16, -8, 0, 10, 22, 30};
    struct Case {
        const char* what;
        std::vector<const char*> destroyed;
        std::vector<const char*> kept;
        std::vector<bool> shown;
    };
    const Case cases[] = {
        {"the dodge source destroyed", {"B"}, {}, {false, true, true, true, false, true, false, false}},
        {"a mask source taken out and kept",
         {},
         {"C"},
         {false, true, false, true, false, false, false, false}},
        {"every source destroyed",
         {"A", "B", "C"},
         {},
         {false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        puppet =
            testing_support::loadFixturePuppet("mask_puppet.json", {"green_1x1.png", "alpha_steps_2x1.png"});
        masked = &dynamic_cast<Part&>(node("Masked"));
        std::vector<std::unique_ptr<ombrel::Node>> kept;
        for (const char* name : c.destroyed) node(name).detach().reset();
        for (const char* name : c.kept) kept.push_back(node(name).detach());
        EXPECT_EQ(masked->masks.size(), 3u);
        EXPECT_EQ(shownAt(xs), c.shown);
    }
    EXPECT_EQ(masked->maskIndexOfUuid(21), -1);
}

TEST_F(MaskDisplay, APartCoversWhereItsAlbedoIsMoreOpaqueThanItsThreshold) {
    Part& c = dynamic_cast<Part&>(node("C"));
    masked->masks = {{23, MaskingMode::Mask, &c}};
    struct Case {
        const char* what;
        float threshold;
        float boundOffset;
        std::vector<bool> shown;
    };
    const Case cases[] = {
        {"between the two alphas", 0.5f, 0, {true, false}},
        {"below both", 0.1f, 0, {true, true}},
        {"above both", 0.7f, 0, {false, false}},
        {"raised by a binding", 0.5f, 0.2f, {false, false}},
        {"lowered below zero", 0.1f, -0.5f, {true, true}},
        // An alpha equal to the threshold does not cover.
        {"at the higher alpha", 153.0f / 255.0f, 0, {false, false}},
    };
    for (const Case& c_ : cases) {
        SCOPED_TRACE(c_.what);
        c.maskAlphaThreshold = c_.threshold;
        ombrel::beginScene();
        puppet->update();
        c.setBindableValue("alphaThreshold", c_.boundOffset);
        puppet->draw();
        ombrel::endScene();
        const testing_support::Pixels albedo = testing_support::sceneAlbedo();
        EXPECT_EQ(albedo.at(32 + 10, 32) == rgba(0, 1, 0), c_.shown[0]);
        EXPECT_EQ(albedo.at(32 + 22, 32) == rgba(0, 1, 0), c_.shown[1]);
    }
}

TEST_F(MaskDisplay, MaskNodesFollowThePuppetTransformWithTheirRestShape) {
    // Halved and moved 8 right: A spans -6 to 6, B -2 to 2, C 10 to 22 (its
    // opaque half 10 to 16) and the masked part -8 to 24.
    puppet->transform.translation = omath::vec3(8, 0, 0);
    puppet->transform.scale = omath::vec2(0.5f, 0.5f);
    EXPECT_EQ(shownAt({-10, -4, 0, 4, 8, 12, 19, 26}),
              (std::vector<bool>{false, true, false, true, false, true, false, false}));

    // A deformed mask node still masks with its rest shape.
    auto& a = dynamic_cast<ombrel::Mask&>(node("A"));
    ombrel::beginScene();
    puppet->update();
    for (omath::vec2& offset : a.deformation) offset = omath::vec2(40, 0);
    a.updateDeformation();
    puppet->draw();
    ombrel::endScene();
    EXPECT_EQ(testing_support::sceneAlbedo().at(32 - 4, 32), rgba(0, 1, 0));
    EXPECT_EQ(testing_support::sceneAlbedo().at(32 + 8, 32), rgba(0, 0, 0, 0));
}

TEST_F(MaskDisplay, AMaskNodeIsNeverDrawnInColourButItsChildrenAre) {
    const std::string model =
        R"({"meta":{"name":"m","version":"1","preservePixels":true},"nodes":{"uuid":1,"name":"Root",)"
        R"("type":"Node","enabled":true,"zsort":0,"children":[{"uuid":2,"name":"M","type":"Mask",)"
        R"("enabled":true,"zsort":0,"mesh":{"verts":[-32,-32,0,-32,-32,32],"indices":[0,1,2]},)"
        R"("children":[{"uuid":3,"name":"Child","type":"Part","enabled":true,"zsort":0,)"
        R"("transform":{"trans":[16,0,0]},"mesh":{"verts":[-4,-4,4,-4,-4,4,4,4],)"
        R"("uvs":[0,0,1,0,0,1,1,1],"indices":[0,1,2,1,3,2]},"textures":[0],)"
        R"("mask_threshold":0.5,"opacity":1}]}]}})";
    auto tree = ombrel::readPuppetFile(testing_support::puppetFile(model, {"green_1x1.png"}));
    auto& mask = dynamic_cast<ombrel::Mask&>(tree->root().child(0));
    ombrel::beginScene();
    tree->update();
    tree->root().draw();
    ombrel::endScene();
    testing_support::Pixels albedo = testing_support::sceneAlbedo();
    EXPECT_EQ(albedo.at(32 + 16, 32), rgba(0, 1, 0));
    EXPECT_EQ(albedo.at(4, 16), rgba(0, 0, 0, 0));

    // Drawn directly, its triangle is opaque black.
    ombrel::beginScene();
    platform::gl().glBlendFunc(GL_ONE, GL_ZERO);
    mask.drawSelfDirect(false);
    ombrel::endScene();
    albedo = testing_support::sceneAlbedo();
    EXPECT_EQ(albedo.at(4, 16), rgba(0, 0, 0, 1));
    EXPECT_EQ(albedo.at(60, 60), rgba(0, 0, 0, 0));

    mask.enabled = false;
    ombrel::beginScene();
    tree->update();
    tree->root().draw();
    ombrel::endScene();
    EXPECT_EQ(testing_support::sceneAlbedo().at(32 + 16, 32), rgba(0, 0, 0, 0));
}

}  // namespace
