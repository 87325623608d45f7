// The deformation binding on real meshes: sampling into the mesh,
// compatibility, lengths checked at load, and its JSON.
#include "ombrel/core/param/binding_kinds.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "ombrel/core/puppet.hpp"
#include "ombrel/fmt/package.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"
#include "support/param_binding.hpp"
#include "support/puppet_mesh_node.hpp"

// The fixture below opens the main window before its first test runs, so these tests need a
// working GL context.
OM_TEST_NEEDS(gl);

namespace {

using omath::vec2;
using omath::vec2u;
using ombrel::Deformation;
using ombrel::DeformationParameterBinding;
using ombrel::InterpolateMode;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::ValueParameterBinding;
using testing_support::failure;
using testing_support::valueBinding;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The window and the node registration are shared by the whole suite, while top is made anew for
// each test, so meshes and bindings do not carry over from one test to the next.
class DeformationBindingDisplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing_support::openMainWindow();
        testing_support::registerMeshNode();
    }
    static void TearDownTestSuite() { engine::destroyMainWindow(); }

    // Three vertices mean that a deformation for this mesh has to hold exactly three offsets. Each
    // call adds a separate node under top.
    testing_support::MeshNode& triangle() {
        ombrel::MeshData mesh;
        mesh.vertices = {vec2(0, 0), vec2(10, 0), vec2(0, 10)};
        mesh.indices = {0, 1, 2};
        return ombrel::Drawable::createWithMesh<testing_support::MeshNode>(top, 7, mesh);
    }

    // The cast is to a reference, so a binding of another kind would throw std::bad_cast here
    // instead of giving a null pointer to the test.
    static DeformationParameterBinding& deformBinding(Parameter& parameter, Node& node) {
        return dynamic_cast<DeformationParameterBinding&>(
            parameter.addBinding(parameter.createBinding(node, "deform", false)));
    }

    Node top;
};

TEST_F(DeformationBindingDisplay, SampledDeformationsSumIntoTheMesh) {
    testing_support::MeshNode& mesh = triangle();
    Parameter parameter("Squash", false);
    parameter.setAxisPoints(0, {0, 0.5f, 1});
    DeformationParameterBinding& binding = deformBinding(parameter, mesh);
    // A new binding starts with zero offsets, one for each vertex of its target.
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)).offsets, std::vector<vec2>(3, vec2(0, 0)));
    binding.setDeformationAt(vec2u(2, 0), {vec2(4, 0), vec2(0, 8), vec2(-4, -8)});
    binding.setDeformationAt(vec2u(0, 0), {vec2(0, 0), vec2(0, 0), vec2(0, 0)});
    // The middle keypoint was filled halfway.
    EXPECT_EQ(binding.valueAt(vec2u(1, 0)).offsets,
              (std::vector<vec2>{vec2(2, 0), vec2(0, 4), vec2(-2, -4)}));

    Parameter other("Lean", false);
    DeformationParameterBinding& lean = deformBinding(other, mesh);
    lean.setDeformationAt(vec2u(1, 0), {vec2(1, 1), vec2(1, 1), vec2(1, 1)});
    lean.setDeformationAt(vec2u(0, 0), {vec2(0, 0), vec2(0, 0), vec2(0, 0)});

    parameter.value = vec2(0.75f, 0);
    other.value = vec2(0.5f, 0);
    // Clears what earlier updates left in the mesh's deformation. Applying only adds, so without
    // this step old offsets would stay in the sum.
    mesh.beginFrameUpdate();
    parameter.apply();
    other.apply();
    // At 0.75 the first parameter is halfway between keypoints 1 and 2, which gives (3, 0), (0,
    // 6), (-3, -6). The second is halfway to (1, 1) and adds (0.5, 0.5) to each.
    EXPECT_EQ(mesh.deformation, (std::vector<vec2>{vec2(3.5f, 0.5f), vec2(0.5f, 6.5f), vec2(-2.5f, -5.5f)}));
    // The keypoints are not changed by what was pushed from them.
    EXPECT_EQ(binding.valueAt(vec2u(2, 0)).offsets[0], vec2(4, 0));

    // Cubic on the last segment uses the last keypoint twice.
    binding.setInterpolateMode(InterpolateMode::cubic);
    // For the first x the four keypoints are 0, 2, 4 and again 4: (-0 + 9 * 2 + 9 * 4 - 4) / 16 =
    // 3.125. The offset on the second axis is NaN because a parameter with one axis must not read
    // it; any use would spread NaN into the result.
    const Deformation half = binding.sample(vec2u(1, 0), vec2(0.5f, nan));
    EXPECT_EQ(half.offsets, (std::vector<vec2>{vec2(3.125f, 0), vec2(0, 6.25f), vec2(-3.125f, -6.25f)}));
    binding.scaleKeypoint(vec2u(2, 0), 0, -1);
    EXPECT_EQ(binding.valueAt(vec2u(2, 0)).offsets,
              (std::vector<vec2>{vec2(-4, 0), vec2(0, 8), vec2(4, -8)}));
    // Keypoint 0 takes the offsets of keypoint 2, just scaled to (-4, 0), (0, 8), (4, -8), with
    // each x negated. Offsets stay with their vertex index; mirroring does not pair up opposite
    // vertices.
    binding.mirrorKeypoint(vec2u(0, 0), 0);
    EXPECT_EQ(binding.valueAt(vec2u(0, 0)).offsets,
              (std::vector<vec2>{vec2(4, 0), vec2(0, 8), vec2(-4, -8)}));
}

// A deformation binding fits a node with a matching mesh. A value binding is judged by its
// parameter name: both value bindings here sit on the plain node, yet the rotation fits the mesh
// and the opacity does not.
TEST_F(DeformationBindingDisplay, CompatibilityAndTargetsThatAreNotMeshes) {
    testing_support::MeshNode& mesh = triangle();
    testing_support::MeshNode& same = triangle();
    Parameter parameter("P", false);
    DeformationParameterBinding& binding = deformBinding(parameter, mesh);
    EXPECT_TRUE(binding.isCompatibleWithNode(same));
    Node& plain = Node::create<Node>(top);
    EXPECT_FALSE(binding.isCompatibleWithNode(plain));
    ValueParameterBinding& value = valueBinding(parameter, plain, "transform.r.z");
    EXPECT_TRUE(value.isCompatibleWithNode(mesh));
    EXPECT_FALSE(valueBinding(parameter, plain, "opacity").isCompatibleWithNode(mesh));

    // On a node that is no drawable, a deformation binding does nothing.
    DeformationParameterBinding& onPlain = deformBinding(parameter, plain);
    // A node without a mesh has no vertices, so its keypoints hold no offsets at all.
    EXPECT_TRUE(onPlain.valueAt(vec2u(0, 0)).offsets.empty());
    EXPECT_FALSE(onPlain.isCompatibleWithNode(mesh));
    parameter.value = vec2(1, 0);
    mesh.beginFrameUpdate();
    // Applying runs through the parameter's bindings together, the ones on the plain node
    // included. None may raise a failure, and the mesh stays at zero because its own keypoints are
    // still zero.
    EXPECT_EQ(failure([&] { parameter.apply(); }), "");
    EXPECT_EQ(mesh.deformation, std::vector<vec2>(3, vec2(0, 0)));
}

TEST_F(DeformationBindingDisplay, TwoAxesAndKeypointsOfUnevenLength) {
    testing_support::MeshNode& mesh = triangle();
    Parameter pad("Pad", true);
    DeformationParameterBinding& binding = deformBinding(pad, mesh);
    binding.setDeformationAt(vec2u(1, 0), {vec2(4, 0), vec2(4, 0), vec2(4, 0)});
    binding.setDeformationAt(vec2u(0, 1), {vec2(0, 8), vec2(0, 8), vec2(0, 8)});
    binding.setDeformationAt(vec2u(0, 0), {vec2(0, 0), vec2(0, 0), vec2(0, 0)});
    // The fourth corner completes the cell: (4, 8).
    EXPECT_EQ(binding.valueAt(vec2u(1, 1)).offsets[0], vec2(4, 8));
    // A quarter along x gives 4 * 0.25 = 1 and halfway along y gives 8 * 0.5 = 4.
    EXPECT_EQ(binding.sample(vec2u(0, 0), vec2(0.25f, 0.5f)).offsets, std::vector<vec2>(3, vec2(1, 4)));
    binding.setInterpolateMode(InterpolateMode::cubic);
    // With two points on an axis the end keypoints stand in for the missing outer ones, so x is
    // (-0 + 9 * 0 + 9 * 4 - 4) / 16 = 2, the same as linear at the midpoint.
    EXPECT_EQ(binding.sample(vec2u(0, 0), vec2(0.5f, 0.5f)).offsets, std::vector<vec2>(3, vec2(2, 4)));

    // Keypoints of different lengths (only ever made in code) combine as the
    // deformation operators do: the result is as long as the left operand.
    Node& plain = Node::create<Node>(top);
    Parameter slider("Slider", false);
    DeformationParameterBinding& uneven = deformBinding(slider, plain);
    // Writing through the reference replaces the offsets directly, which is how the two keypoints
    // come to differ in length.
    uneven.valueAt(vec2u(0, 0)).offsets = {vec2(2, 2), vec2(2, 2), vec2(2, 2)};
    uneven.valueAt(vec2u(1, 0)).offsets = {vec2(4, 4)};
    // The first offset blends to 2 * 0.5 + 4 * 0.5 = 3. The other two have no partner on the right
    // and keep only the left share, 2 * 0.5 = 1.
    EXPECT_EQ(uneven.sample(vec2u(0, 0), vec2(0.5f, nan)).offsets,
              (std::vector<vec2>{vec2(3, 3), vec2(1, 1), vec2(1, 1)}));
    // The left keypoint decides the length even where the right one weighs more.
    EXPECT_EQ(uneven.sample(vec2u(0, 0), vec2(0.75f, nan)).offsets.size(), 3u);
}

// Applying blends the keypoints straight into the mesh's deformation: bit
// for bit what pushing the binding's sample adds, in every mode, on one axis
// and two, between keypoints and beyond the ends, with signed zeros, NaN and
// values of every size among the offsets; a keypoint of the wrong length is
// still refused as a pushed deformation is.
TEST_F(DeformationBindingDisplay, ApplyingAddsExactlyWhatPushingTheSampleAdds) {
    testing_support::MeshNode& mesh = triangle();
    Parameter slider("Slider", false);
    slider.setAxisPoints(0, {0, 0.3f, 0.7f, 1});
    // The slider's range is not 0 to 1, so normalizing matters: a value v becomes (v + 0.5) / 2,
    // and 0.45 turns into 0.475, between the points 0.3 and 0.7.
    slider.min = vec2(-0.5f, 0);
    slider.max = vec2(1.5f, 1);
    Parameter pad("Pad", true);
    pad.setAxisPoints(0, {0, 0.5f, 1});
    pad.setAxisPoints(1, {0, 0.25f, 0.6f, 1});
    DeformationParameterBinding& first = deformBinding(slider, mesh);
    DeformationParameterBinding& second = deformBinding(pad, mesh);
    // A fixed seed makes the offsets repeat from run to run, so a mismatch can be reproduced.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so unit lies in [0, 1) without rounding up to 1.
        const float unit = static_cast<float>(seed >> 8) / 16777216.0f;
        const float sizes[] = {1e-7f, 0.3f, 7.0f, 3e5f};
        // The low two bits of the seed step through all four sizes in any four calls in a row,
        // because the multiplier is 1 and the increment 3 modulo 4. Tiny and huge offsets
        // therefore meet in the same blend, where a different order of operations would show in
        // the rounding.
        return (unit - 0.5f) * sizes[seed % 4];
    };
    for (DeformationParameterBinding* binding : {&first, &second}) {
        for (std::uint32_t x = 0; x < binding->parameter().axisPointCount(0); ++x) {
            for (std::uint32_t y = 0; y < binding->parameter().axisPointCount(1); ++y) {
                for (vec2& offset : binding->valueAt(vec2u(x, y)).offsets) offset = vec2(next(), next());
                // With each keypoint marked as a source, filling has none left to overwrite.
                binding->isSetRef()[x][y] = true;
            }
        }
    }
    // Placed after the loop, which would otherwise overwrite these special values.
    first.valueAt(vec2u(1, 0)).offsets[0] = vec2(-0.0f, nan);
    second.valueAt(vec2u(0, 0)).offsets[1] = vec2(-0.0f, -0.0f);
    // Comparing floats would not do: NaN differs from itself, and -0.0 equals 0.0. As 64-bit
    // patterns, equal NaNs match and zeros of opposite sign do not.
    const auto bits = [](const std::vector<vec2>& offsets) {
        std::vector<std::uint64_t> out;
        for (const vec2& v : offsets) out.push_back(std::bit_cast<std::uint64_t>(v));
        return out;
    };
    // For the slider, which uses x alone, the first and last entries are the two ends of its
    // range. The pad uses both numbers, and some of its x values lie beyond its end points.
    const vec2 positions[] = {{-0.5f, 0},      {0.1f, 0.9f},  {0.45f, 0.3f}, {0.5f, 0.5f},
                              {0.61f, 0.125f}, {1.2f, 0.77f}, {1.5f, 1}};
    for (const InterpolateMode mode :
         {InterpolateMode::nearest, InterpolateMode::linear, InterpolateMode::stepped, InterpolateMode::cubic,
          InterpolateMode::bezier}) {
        first.setInterpolateMode(mode);
        second.setInterpolateMode(mode);
        for (const vec2& at : positions) {
            SCOPED_TRACE(testing::Message() << ombrel::interpolateModeName(mode) << " at " << at);
            slider.value = vec2(at.x(), 0);
            pad.value = at;
            // The sum starts at +0, as the mesh does after its clearing. Adding -0.0 to +0 gives
            // +0, so storing the first sample instead of adding it could leave a different sign
            // bit.
            std::vector<vec2> pushed(3, vec2(0, 0));
            for (const auto* binding : {&first, &second}) {
                const Parameter& owner = binding->parameter();
                // The reference result takes the long way: normalize the value, find the cell and
                // the offset within it, then sample. Applying must arrive at the same bits without
                // being handed any of these steps.
                const ombrel::AxisPosition where =
                    owner.findSurroundingAxisPoints(owner.normalizedValue(owner.value));
                const Deformation sample = binding->sample(where.index, where.offset);
                for (std::size_t i = 0; i < pushed.size(); ++i) {
                    pushed[i].x() += sample.offsets[i].x();
                    pushed[i].y() += sample.offsets[i].y();
                }
            }
            mesh.beginFrameUpdate();
            slider.apply();
            pad.apply();
            EXPECT_EQ(bits(mesh.deformation), bits(pushed));
        }
    }

    // Between keypoints 1 and 2; the first of them, one offset short, makes
    // a sample that is short too.
    first.valueAt(vec2u(1, 0)).offsets.pop_back();
    // Normalized, this is (0.6 + 0.5) / 2 = 0.55, between the points 0.3 and 0.7.
    slider.value = vec2(0.6f, 0);
    mesh.beginFrameUpdate();
    EXPECT_EQ(failure([&] { slider.apply(); }), "Mismatched lengths");
    // The refusal comes before any offset is added; even the two vertices that had a matching
    // offset stay at zero.
    EXPECT_EQ(mesh.deformation, std::vector<vec2>(3, vec2(0, 0)));
}

// A puppet whose one mesh has three vertices and whose deformation keypoints
// have `offsets` offsets each.
std::string meshPuppet(int offsets, const char* more = "") {
    // Builds one keypoint as a list of pairs, for example [[1,2],[1,2]] for two offsets.
    std::string keypoint = "[";
    for (int i = 0; i < offsets; ++i) keypoint += i ? ",[1,2]" : "[1,2]";
    keypoint += "]";
    // The same keypoint fills all four places of a 2 by 2 grid. The text in `more` goes right
    // after the first binding inside the array, so it has to begin with a comma.
    return R"({"meta":{"name":"m","version":"1"},"nodes":{"uuid":1,"enabled":true,"zsort":0,"children":[)"
           R"({"type":"MeshNode","uuid":2,"name":"Face","enabled":true,"zsort":0,)"
           R"("mesh":{"verts":[0,0,10,0,0,10],"indices":[0,1,2]}}]},)"
           R"("param":[{"uuid":9,"name":"Mouth","axis_points":[[0,1],[0,1]],"bindings":[)"
           R"({"node":2,"param_name":"deform","values":[[)" +
           keypoint + "," + keypoint + "],[" + keypoint + "," + keypoint +
           R"(]],"isSet":[[true,false],[true,false]]})" + more + "]}]}";
}

TEST_F(DeformationBindingDisplay, KeypointLengthsAreCheckedAgainstTheMeshAtLoad) {
    const auto load = [](const std::string& json) {
        return failure([&] {
            const auto doc = ombrel::json::Document::parse(json);
            static_cast<void>(ombrel::deserializePuppet(doc.root()));
        });
    };
    EXPECT_EQ(load(meshPuppet(3)), "");
    // All four keypoints are one offset short, but loading stops at the first and names only that
    // one.
    EXPECT_EQ(load(meshPuppet(2)),
              "Parameter \"Mouth\": the deformation keypoint [0][0]: A deformation of 2 offsets targets "
              "\"Face\", whose mesh has 3 vertices");
    // A binding whose node is gone is dropped before it could be checked.
    EXPECT_EQ(load(meshPuppet(3, R"(,{"node":77,"param_name":"deform","values":[[[],[]],[[],[]]],)"
                                 R"("isSet":[[false,false],[false,false]]})")),
              "");
}

TEST_F(DeformationBindingDisplay, ReadsAndWritesOffsets) {
    const auto doc = ombrel::json::Document::parse(meshPuppet(3));
    const auto puppet = ombrel::deserializePuppet(doc.root());
    const auto& binding =
        dynamic_cast<const DeformationParameterBinding&>(*puppet->parameters[0]->bindings()[0]);
    // Loading the puppet has turned the stored node number 2 into a link to the mesh node.
    EXPECT_EQ(binding.targetNode()->name, "Face");
    EXPECT_EQ(binding.valueAt(vec2u(1, 1)).offsets, std::vector<vec2>(3, vec2(1, 2)));
    ombrel::json::Writer writer;
    binding.serialize(writer);
    // Four levels of brackets are rows, keypoints, offsets and the x, y pair. Keypoints that are
    // not sources are written with their offsets too, and their flags tell them apart.
    EXPECT_EQ(writer.text(),
              R"({"node":2,"param_name":"deform","values":[[[[1,2],[1,2],[1,2]],[[1,2],[1,2],[1,2]]],)"
              R"([[[1,2],[1,2],[1,2]],[[1,2],[1,2],[1,2]]]],)"
              R"("isSet":[[true,false],[true,false]],"interpolate_mode":"Linear"})");
}

}  // namespace
