#include "ombrel/core/nodes/composite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ombrel/core/nodes/mask.hpp"
#include "ombrel/core/nodes/part.hpp"
#include "support/needs.hpp"
#include "support/puppet_render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using ombrel::BlendMode;
using ombrel::Composite;
using ombrel::MaskingMode;
using ombrel::Node;
using ombrel::Part;
using testing_support::colorNear;
using testing_support::Rgba;
using testing_support::rgba;

// A premultiplied colour in 0..1.
struct Color {
    double r, g, b, a;
};

Color fromBytes(const Rgba& c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }
Rgba toBytes(const Color& c) {
    const auto clamped = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return rgba(clamped(c.r), clamped(c.g), clamped(c.b), clamped(c.a));
}
// What an 8-bit target keeps of a colour.
Color stored(const Color& c) { return fromBytes(toBytes(c)); }

Color over(const Color& s, const Color& d) {
    return {s.r + d.r * (1 - s.a), s.g + d.g * (1 - s.a), s.b + d.b * (1 - s.a), s.a + d.a * (1 - s.a)};
}

// The fixed-function blends of some modes, for source s onto destination d.
Color blended(BlendMode mode, const Color& s, const Color& d) {
    const auto each = [&](auto rgb, auto alpha) -> Color {
        return {rgb(s.r, d.r), rgb(s.g, d.g), rgb(s.b, d.b), alpha(s.a, d.a)};
    };
    const double sa = s.a;
    switch (mode) {
        case BlendMode::Multiply:
            return each([sa](double x, double y) { return x * y + y * (1 - sa); },
                        [](double x, double y) { return x * y + y * (1 - x); });
        case BlendMode::Screen:
            return each([](double x, double y) { return x + y * (1 - x); },
                        [](double x, double y) { return x + y * (1 - x); });
        case BlendMode::Lighten:
            return each([](double x, double y) { return std::max(x, y); },
                        [](double x, double y) { return std::max(x, y); });
        case BlendMode::Subtract:
            return each([](double x, double y) { return y - x * (1 - y); },
                        [](double x, double y) { return x * (1 - y) + y; });
        default: return over(s, d);
    }
}

Color scaled(const Color& c, double f) { return {c.r * f, c.g * f, c.b * f, c.a * f}; }

// The texels of layer_back_1x1.png, layer_lower_1x1.png and layer_upper_1x1.png.
const Color back = fromBytes({60, 120, 30, 153});
const Color lower = fromBytes({230, 26, 128, 255});
const Color upper = fromBytes({51, 102, 26, 128});

// composite_puppet.json: the backdrop "Back" covers the 64 × 64 scene; the
// composite "Layers" holds "Lower" (x from -24 to 8) below "Upper" (-8 to
// 24), both in the top rows (y from -32 to -8), and cuts out the mask node
// "Window" (12 to 20). Below, the mesh group "Bend" carries "Flag".
class CompositeDisplay : public testing_support::PuppetRenderTest {
  protected:
    void SetUp() override {
        PuppetRenderTest::SetUp();
        puppet = testing_support::loadFixturePuppet(
            "composite_puppet.json", {"layer_back_1x1.png", "layer_lower_1x1.png", "layer_upper_1x1.png"});
        layers = &dynamic_cast<Composite&>(node("Layers"));
        ombrel::setViewportSize(64, 64);
    }
    void TearDown() override {
        puppet.reset();
        PuppetRenderTest::TearDown();
    }

    Node& node(std::string_view name) const {
        Node* found = nullptr;
        const std::function<void(Node&)> search = [&](Node& n) {
            if (n.name == name) found = &n;
            for (const auto& child : n.children()) search(*child);
        };
        search(puppet->root());
        if (found == nullptr) throw std::runtime_error("no node " + std::string(name));
        return *found;
    }
    ombrel::Drawable* drawable(std::string_view name) const {
        return &dynamic_cast<ombrel::Drawable&>(node(name));
    }

    // The middle of the composite's rows at x (puppet space).
    static Rgba layerPixel(const testing_support::Pixels& albedo, int x) { return albedo.at(32 + x, 12); }

    std::unique_ptr<ombrel::Puppet> puppet;
    Composite* layers = nullptr;
};

TEST_F(CompositeDisplay, CollectsEveryPartBelowItAndIsDrawnInTheirPlace) {
    // The composite is one of the puppet's root parts; its parts are not.
    EXPECT_NE(std::find(puppet->rootParts.begin(), puppet->rootParts.end(), layers), puppet->rootParts.end());
    EXPECT_EQ(puppet->rootParts.size(), 3u);
    EXPECT_EQ(layers->subParts(),
              (std::vector<Part*>{&dynamic_cast<Part&>(node("Lower")), &dynamic_cast<Part&>(node("Upper"))}));

    // Parts under parts, plain nodes and nested composites are collected in
    // depth-first order; a nested composite is no root part of its own.
    Part& lowerPart = dynamic_cast<Part&>(node("Lower"));
    Node& holder = Node::create<Node>(*layers);
    Composite& inner = Node::create<Composite>(holder);
    node("Upper").insertInto(inner, Node::append);
    ombrel::Mask& hidden = Node::create<ombrel::Mask>(lowerPart);
    hidden.name = "Hidden mask";
    EXPECT_EQ(layers->subParts(), (std::vector<Part*>{&lowerPart, &dynamic_cast<Part&>(node("Upper"))}));
    EXPECT_EQ(puppet->rootParts.size(), 3u);

    // The masks were linked: the binding to an unknown uuid is gone.
    ASSERT_EQ(layers->masks.size(), 1u);
    EXPECT_EQ(layers->masks[0].maskSrc, drawable("Window"));
    EXPECT_EQ(layers->maskCount(), 0u);
    EXPECT_EQ(layers->dodgeCount(), 1u);
    EXPECT_TRUE(layers->isMaskedBy(*drawable("Window")));
    EXPECT_EQ(layers->maskIndexOf(nullptr), -1);
    EXPECT_EQ(layers->maskIndexOfUuid(30), 0);
    EXPECT_EQ(layers->maskIndexOfUuid(999), -1);
}

// The parts blend with each other first, into the composite target; the
// result, times the composite's opacity, blends with the backdrop in the
// composite's mode, always by the fixed-function table (the backdrop is half
// transparent, so Multiply's advanced equation would give another alpha).
TEST_F(CompositeDisplay, ThePartsBlendAsOneLayerWithTheCompositesModeAndOpacity) {
    layers->masks.clear();
    struct Case {
        BlendMode mode;
        float opacity;
    };
    const Case cases[] = {{BlendMode::Normal, 1},    {BlendMode::Normal, 0.5f}, {BlendMode::Multiply, 0.5f},
                          {BlendMode::Screen, 0.7f}, {BlendMode::Lighten, 1},   {BlendMode::Subtract, 0.5f}};
    const Color layer[] = {stored(lower), stored(over(upper, lower)), stored(upper)};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(ombrel::blendModeName(test.mode)) + " at " + std::to_string(test.opacity));
        layers->blendMode = test.mode;
        layers->opacity = test.opacity;
        testing_support::drawFrame(*puppet);
        const testing_support::Pixels albedo = testing_support::sceneAlbedo();
        EXPECT_TRUE(colorNear(layerPixel(albedo, -28), toBytes(back)));
        const int xs[] = {-16, 0, 20};
        for (std::size_t i = 0; i < 3; ++i) {
            const Color expected = blended(test.mode, scaled(layer[i], test.opacity), stored(back));
            EXPECT_TRUE(colorNear(layerPixel(albedo, xs[i]), toBytes(expected))) << "at " << xs[i];
        }
    }
}

TEST_F(CompositeDisplay, TintAndScreenTintShadeTheResultAndBindingsLastOneFrame) {
    layers->masks.clear();
    layers->blendMode = BlendMode::Normal;
    layers->opacity = 1;
    layers->tint = omath::vec3(2, 0.5f, -1);
    layers->screenTint = omath::vec3(0, 0.9f, 0.25f);
    const auto expectedAt = [](const Color& c, const omath::vec3& mult, const omath::vec3& screen) {
        const auto channel = [&](double value, float m, float s) {
            return (1 - (1 - value) * (1 - s * c.a)) * m;
        };
        return over({channel(c.r, mult.x(), screen.x()), channel(c.g, mult.y(), screen.y()),
                     channel(c.b, mult.z(), screen.z()), c.a},
                    stored(back));
    };
    ombrel::beginScene();
    puppet->update();
    EXPECT_EQ(layers->effectiveTint(), omath::vec3(1, 0.5f, 0));
    EXPECT_EQ(layers->effectiveScreenTint(), omath::vec3(0, 0.9f, 0.25f));
    EXPECT_TRUE(layers->setBindableValue("tint.g", 0.5f));
    EXPECT_TRUE(layers->setBindableValue("screenTint.g", 0.3f));
    EXPECT_TRUE(layers->setBindableValue("screenTint.b", 0.25f));
    EXPECT_EQ(layers->effectiveTint(), omath::vec3(1, 0.25f, 0));
    EXPECT_EQ(layers->effectiveScreenTint(), omath::vec3(0, 1, 0.5f));
    puppet->draw();
    ombrel::endScene();
    EXPECT_TRUE(colorNear(layerPixel(testing_support::sceneAlbedo(), -16),
                          toBytes(expectedAt(stored(lower), {1, 0.25f, 0}, {0, 1, 0.5f}))));

    // The next frame starts from the neutral offsets again.
    testing_support::drawFrame(*puppet);
    EXPECT_EQ(layers->getBindableValue("tint.g"), 1.0f);
    EXPECT_EQ(layers->getBindableValue("screenTint.g"), 0.0f);
    EXPECT_TRUE(colorNear(layerPixel(testing_support::sceneAlbedo(), -16),
                          toBytes(expectedAt(stored(lower), {1, 0.5f, 0}, {0, 0.9f, 0.25f}))));
}

TEST_F(CompositeDisplay, BindableValuesAddToTheNodesOwn) {
    struct Case {
        const char* name;
        float defaultValue;
        float afterTwice;
    };
    // Each set twice in a frame, with 0.5 and then 3.
    const Case cases[] = {{"tint.r", 1, 1.5f},       {"tint.b", 1, 1.5f},        {"opacity", 1, 1.5f},
                          {"screenTint.g", 0, 3.5f}, {"transform.t.x", 0, 3.5f}, {"transform.s.y", 1, 1.5f}};
    puppet->update();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_TRUE(layers->hasBindableValue(test.name));
        EXPECT_EQ(layers->defaultBindableValue(test.name), test.defaultValue);
        EXPECT_TRUE(layers->setBindableValue(test.name, 0.5f));
        EXPECT_TRUE(layers->setBindableValue(test.name, 3));
        EXPECT_EQ(layers->getBindableValue(test.name), test.afterTwice);
    }
    EXPECT_FALSE(layers->hasBindableValue("alphaThreshold"));
    EXPECT_FALSE(layers->setBindableValue("emissionStrength", 1));
    EXPECT_TRUE(std::isnan(layers->defaultBindableValue("tint")));

    // The fixture's parameter doubles the opacity at its end.
    puppet->parameters[0]->value = omath::vec2(1, 0);
    puppet->update();
    EXPECT_EQ(layers->effectiveOpacity(), 1.0f);
}

TEST_F(CompositeDisplay, MasksCutTheResultAsTheyCutParts) {
    layers->blendMode = BlendMode::Normal;
    layers->opacity = 1;
    const Color shown = over(stored(upper), stored(back));
    const auto showsAt = [&](int x) {
        const Rgba pixel = layerPixel(testing_support::sceneAlbedo(), x);
        EXPECT_TRUE(colorNear(pixel, toBytes(shown)) || colorNear(pixel, toBytes(back)))
            << x << ": " << pixel;
        return colorNear(pixel, toBytes(shown));
    };
    // The fixture's dodge binding: the stencil starts at 1 and the window is cut out.
    testing_support::drawFrame(*puppet);
    EXPECT_EQ((std::vector<bool>{showsAt(10), showsAt(14), showsAt(18), showsAt(22)}),
              (std::vector<bool>{true, false, false, true}));

    // With a Mask binding the stencil starts at 0: only the window shows.
    layers->masks[0].mode = MaskingMode::Mask;
    testing_support::drawFrame(*puppet);
    EXPECT_EQ((std::vector<bool>{showsAt(10), showsAt(14), showsAt(18), showsAt(22)}),
              (std::vector<bool>{false, true, true, false}));

    // A composite without parts shows nothing, yet its mask sources still
    // write the stencil.
    Composite& empty = Node::create<Composite>(puppet->root());
    empty.setZSort(-5);
    empty.masks = {{30, MaskingMode::Mask, drawable("Window")}};
    layers->enabled = false;
    testing_support::drawFrame(*puppet);
    const testing_support::Pixels albedo = testing_support::sceneAlbedo();
    for (int x : {10, 14, 22}) EXPECT_TRUE(colorNear(layerPixel(albedo, x), toBytes(back))) << x;
    const platform::GlApi& gl = platform::gl();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, ombrel::sceneTarget().framebuffer);
    std::uint8_t stencil[2] = {9, 9};
    gl.glReadPixels(32 + 14, 64 - 1 - 12, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil[0]);
    gl.glReadPixels(32 + 22, 64 - 1 - 12, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil[1]);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(stencil[0], 1);
    EXPECT_EQ(stencil[1], 0);
}

// Taking out the mask source and a part of a nested composite: the window is
// no longer cut, every composite above the part forgets it, and nothing
// reads the destroyed nodes (the sanitizer build checks).
TEST_F(CompositeDisplay, RemovedSourcesAndPartsAreNoLongerDrawn) {
    layers->blendMode = BlendMode::Normal;
    layers->opacity = 1;
    const Rgba shown = toBytes(over(stored(upper), stored(back)));
    Node& holder = Node::create<Node>(*layers);
    Composite& inner = Node::create<Composite>(holder);
    node("Upper").insertInto(inner, Node::append);
    inner.collectSubParts();
    ASSERT_EQ(inner.subParts().size(), 1u);

    node("Window").detach().reset();
    testing_support::drawFrame(*puppet);
    for (int x : {14, 22}) EXPECT_TRUE(colorNear(layerPixel(testing_support::sceneAlbedo(), x), shown)) << x;

    node("Upper").detach().reset();
    EXPECT_EQ(layers->subParts(), (std::vector<Part*>{&dynamic_cast<Part&>(node("Lower"))}));
    EXPECT_TRUE(inner.subParts().empty());
    testing_support::drawFrame(*puppet);
    for (int x : {14, 22}) {
        EXPECT_TRUE(colorNear(layerPixel(testing_support::sceneAlbedo(), x), toBytes(back))) << x;
    }
}

// A part below a disabled node is hidden inside a composite as it is
// everywhere else, and a disabled composite draws nothing.
TEST_F(CompositeDisplay, HiddenPartsAndADisabledCompositeDrawNothing) {
    layers->masks.clear();
    layers->blendMode = BlendMode::Normal;
    layers->opacity = 1;
    Node& off = Node::create<Node>(*layers);
    off.enabled = false;
    node("Upper").insertInto(off, Node::append);
    testing_support::drawFrame(*puppet);
    testing_support::Pixels albedo = testing_support::sceneAlbedo();
    EXPECT_TRUE(colorNear(layerPixel(albedo, 0), toBytes(over(stored(lower), stored(back)))));
    EXPECT_TRUE(colorNear(layerPixel(albedo, 20), toBytes(back)));

    layers->enabled = false;
    testing_support::drawFrame(*puppet);
    EXPECT_TRUE(colorNear(layerPixel(testing_support::sceneAlbedo(), -16), toBytes(back)));
}

// As a mask source the composite covers where its result's alpha times its
// opacity is above its threshold, and writes no colour.
TEST_F(CompositeDisplay, AsAMaskSourceItCoversWhereItsResultIsOpaqueEnough) {
    const platform::GlApi& gl = platform::gl();
    layers->opacity = 1;
    layers->maskAlphaThreshold = 0.6f;
    // A masked part inside turns the stencil test off after its own draw.
    dynamic_cast<Part&>(node("Upper")).masks = {{30, MaskingMode::DodgeMask, drawable("Window")}};
    const auto stencilRow = [&](int clear, bool dodge) {
        ombrel::beginScene();
        puppet->update();
        gl.glEnable(GL_STENCIL_TEST);
        gl.glClearStencil(clear);
        gl.glClear(GL_STENCIL_BUFFER_BIT);
        layers->drawAsMask(dodge);
        EXPECT_TRUE(gl.glIsEnabled(GL_STENCIL_TEST));
        gl.glDisable(GL_STENCIL_TEST);
        ombrel::endScene();
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, ombrel::sceneTarget().framebuffer);
        std::vector<std::uint8_t> row(64);
        gl.glReadPixels(0, 64 - 1 - 12, 64, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, row.data());
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        std::vector<int> at;
        for (int x : {-28, -16, 0, 14, 20}) at.push_back(row[static_cast<std::size_t>(32 + x)]);
        return at;
    };
    // Lower alone and both are opaque; Upper alone is half transparent; in
    // the window Upper is cut away.
    EXPECT_EQ(stencilRow(0, false), (std::vector<int>{0, 1, 1, 0, 0}));
    EXPECT_EQ(stencilRow(1, true), (std::vector<int>{1, 0, 0, 1, 1}));
    EXPECT_TRUE(colorNear(layerPixel(testing_support::sceneAlbedo(), -16), rgba(0, 0, 0, 0)));
}

TEST_F(CompositeDisplay, ReadsItsKeysBeforeTheNodesAndWritesThemAfter) {
    const auto model = [](const std::string& members) {
        return R"({"meta":{"name":"c","version":"1"},"nodes":{"uuid":1,"name":"Root","type":"Node",)"
               R"("enabled":true,"zsort":0,"children":[{"uuid":5,"name":"C","type":"Composite",)"
               R"("enabled":true,"zsort":0.5)" +
               members + R"(},{"uuid":6,"name":"M","type":"Mask","enabled":true,"zsort":0}]}})";
    };
    const auto composite = [](ombrel::Puppet& p) -> Composite& {
        return dynamic_cast<Composite&>(p.root().child(0));
    };
    const auto written = [](const Composite& c) {
        ombrel::json::Writer writer;
        writer.beginObject();
        c.serializeSelf(writer, true);
        writer.endObject();
        return writer.text();
    };

    auto full = ombrel::readPuppetFile(testing_support::puppetFile(
        model(R"(,"opacity":0.25,"mask_threshold":"nan","tint":[0.5,"-inf",2],"screenTint":[0.1,0.2,0.3],)"
              R"("blend_mode":"Screen","masks":[{"source":6,"mode":"Mask"},{"mode":"Mask"}],)"
              R"("propagate_meshgroup":true)"),
        {}));
    Composite& c = composite(*full);
    EXPECT_EQ(c.opacity, 0.25f);
    EXPECT_TRUE(std::isnan(c.maskAlphaThreshold));
    EXPECT_EQ(c.blendMode, BlendMode::Screen);
    ASSERT_EQ(c.masks.size(), 1u);
    EXPECT_TRUE(c.propagateMeshGroup);
    EXPECT_EQ(written(c), R"({"uuid":5,"name":"C","type":"Composite","enabled":true,"zsort":0.5,)"
                          R"("transform":{"trans":[0,0,0],"rot":[0,0,0],"scale":[1,1]},"lockToRoot":false,)"
                          R"("blend_mode":"Screen","tint":[0.5,"-inf",2],"screenTint":[0.1,0.2,0.3],)"
                          R"("mask_threshold":"nan","opacity":0.25,"propagate_meshgroup":true,)"
                          R"("masks":[{"source":6,"mode":"Mask"}]})");

    // Values of the wrong kind are passed over; without the flag a composite
    // read from a file does not propagate (one made in code does).
    auto odd = ombrel::readPuppetFile(testing_support::puppetFile(
        model(R"(,"opacity":true,"tint":"red","masks":5,"propagate_meshgroup":"yes")"), {}));
    EXPECT_EQ(composite(*odd).opacity, 1.0f);
    EXPECT_EQ(composite(*odd).tint, omath::vec3(1, 1, 1));
    EXPECT_TRUE(composite(*odd).propagateMeshGroup);
    auto bare = ombrel::readPuppetFile(testing_support::puppetFile(model(""), {}));
    EXPECT_FALSE(composite(*bare).propagateMeshGroup);
    EXPECT_TRUE(Composite().propagateMeshGroup);
    EXPECT_EQ(written(composite(*bare)),
              R"({"uuid":5,"name":"C","type":"Composite","enabled":true,"zsort":0.5,)"
              R"("transform":{"trans":[0,0,0],"rot":[0,0,0],"scale":[1,1]},"lockToRoot":false,)"
              R"("blend_mode":"Normal","tint":[1,1,1],"screenTint":[0,0,0],)"
              R"("mask_threshold":0.5,"opacity":1,"propagate_meshgroup":false})");

    try {
        static_cast<void>(
            ombrel::readPuppetFile(testing_support::puppetFile(model(R"(,"blend_mode":"screen")"), {})));
        FAIL() << "read";
    } catch (const ombrel::Error& error) {
        EXPECT_STREQ(error.what(),
                     "Unable to deserialize string 'screen' to BlendModeAllowed keys:allowedKeys");
    }
    // A missing node key still fails the load, though the composite's own came first.
    EXPECT_THROW(static_cast<void>(ombrel::readPuppetFile(testing_support::puppetFile(
                     R"({"meta":{"name":"c","version":"1"},"nodes":{"uuid":1,"name":"Root","type":"Node",)"
                     R"("enabled":true,"zsort":0,"children":[{"uuid":5,"type":"Composite","zsort":0}]}})",
                     {}))),
                 ombrel::json::EmptyValueError);
}

}  // namespace
