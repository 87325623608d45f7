/*
 * Checks how a mesh node loads, deforms and uploads its mesh, reading the GPU buffers back instead
 * of relying on the node's own arrays alone. The fixture's load() builds a node from JSON and
 * leaves the outcome in a shared status, and buffer() fetches what a GL buffer holds. A frame runs
 * in a fixed order: beginFrameUpdate() zeroes the deformation, pushes on the stack add to it, and
 * update() or updateDeformation() uploads the sum. Tests that skip the first step keep adding to
 * the previous sum. The last test needs only the Deformation type, so it stands outside the
 * fixture and opens no window.
 */
#include "ombrel/core/nodes/drawable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "ombrel/core/puppet.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"
#include "support/puppet_mesh_node.hpp"

OM_TEST_NEEDS(gl);

namespace {

using ombrel::Deformation;
using ombrel::MeshData;
using testing_support::MeshNode;

// The window is opened once for the suite, while the node tree and status below are built afresh
// for each test.
class DrawableDisplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing_support::openMainWindow(); }
    static void TearDownTestSuite() { engine::destroyMainWindow(); }

    // Splices the mesh text in unquoted, so it must itself be valid JSON. The node hangs under top
    // and is returned even when loading failed; callers look at status to tell, and the next load
    // overwrites it.
    MeshNode& load(const std::string& mesh) {
        const auto doc = ombrel::json::Document::parse(
            R"({"uuid":3,"name":"m","enabled":true,"zsort":0,"mesh":)" + mesh + "}");
        MeshNode& node = ombrel::Node::create<MeshNode>(top);
        status = node.deserialize(doc.root());
        return node;
    }

    // Starts from -1 so that a read GL refuses, such as one past the end of the buffer, leaves
    // values that cannot pass for the zeros many tests expect. The buffer stays bound to
    // GL_ARRAY_BUFFER afterwards.
    static std::vector<omath::vec2> buffer(GLuint id, std::size_t count) {
        std::vector<omath::vec2> values(count, omath::vec2(-1, -1));
        const auto& gl = platform::gl();
        gl.glBindBuffer(GL_ARRAY_BUFFER, id);
        gl.glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(omath::vec2)),
                              values.data());
        return values;
    }

    static Deformation offsets(std::initializer_list<omath::vec2> values) { return Deformation{values}; }

    ombrel::Node top;
    // Outcome of the latest load: no value means success, otherwise it carries the message.
    ombrel::json::Status status;
};

constexpr const char* triangle = R"({"verts":[0,0,10,0,0,10],"indices":[0,1,2]})";

TEST_F(DrawableDisplay, LoadsUploadsAndWritesBackItsMesh) {
    // The string "inf" stands for an infinite coordinate, which a JSON number cannot express, and
    // must survive the round trip. The third origin component is dropped: [5,6,7] is kept and
    // written back as [5,6].
    MeshNode& node = load(R"({"verts":[0,0,10,0,0,"inf"],"uvs":[0,0,1,0,0,1],"indices":[0,1,2],)"
                          R"("origin":[5,6,7],"grid_axes":[[0,0.5],[1]]})");
    ASSERT_FALSE(status.has_value()) << status->message;
    EXPECT_EQ(node.vertices().size(), 3u);
    EXPECT_EQ(node.meshData().indices, (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(node.meshData().origin, omath::vec2(5, 6));
    EXPECT_EQ(node.deformation, std::vector<omath::vec2>(3, omath::vec2(0, 0)));
    // What the GPU holds: the rest positions and the zero deformation.
    const auto vertices = buffer(node.vbo(), 3);
    EXPECT_EQ(vertices[1], omath::vec2(10, 0));
    EXPECT_EQ(buffer(node.dbo(), 3)[2], omath::vec2(0, 0));

    ombrel::json::Writer writer;
    ombrel::writeMeshData(node.meshData(), writer);
    EXPECT_EQ(writer.text(), R"({"verts":[0,0,10,0,0,"inf"],"uvs":[0,0,1,0,0,1],"indices":[0,1,2],)"
                             R"("origin":[5,6],"grid_axes":[[0,0.5],[1]]})");
    // Without UVs the "uvs" key is left out on writing, while origin and grid_axes are written
    // with their defaults.
    MeshNode& plain = load(triangle);
    ombrel::json::Writer plainWriter;
    ombrel::writeMeshData(plain.meshData(), plainWriter);
    EXPECT_EQ(plainWriter.text(),
              R"({"verts":[0,0,10,0,0,10],"indices":[0,1,2],"origin":[0,0],"grid_axes":[]})");
}

TEST_F(DrawableDisplay, MeshesThatWouldBeReadOutOfBoundsFailTheLoad) {
    struct Case {
        const char* mesh;
        const char* message;
    };
    // Each message is matched as a substring. In the first case four numbers make two vertices, 0
    // and 1, so index 2 points past the end. In the third, two UV numbers make one UV for three
    // vertices. 70000 does not fit the 16-bit index type.
    const Case cases[] = {
        {R"({"verts":[0,0,1,1],"indices":[0,1,2]})", "has index 2 (element 2) but only 2 vertices"},
        {R"({"verts":[0,0,1],"indices":[]})", "odd number of numbers in \"verts\""},
        {R"({"verts":[0,0,1,1,2,2],"uvs":[0,0],"indices":[0,1,2]})", "has 1 UVs for 3 vertices"},
        {R"({"verts":[0,0,1,1,2,2],"indices":[0,1]})", "2 indices, which is not a whole number"},
        {R"({"verts":[0,0],"indices":[70000,0,0]})", "not an integer from 0 to 65535"},
        {R"({"verts":[0,0],"indices":[-1,0,0]})", "not an integer from 0 to 65535"},
        {R"({"verts":[0,0],"indices":["0",0,0]})", "not an integer from 0 to 65535"},
    };
    for (const Case& c : cases) {
        MeshNode& node = load(c.mesh);
        ASSERT_TRUE(status.has_value()) << c.mesh;
        EXPECT_NE(status->message.find(c.message), std::string::npos) << status->message;
        EXPECT_NE(status->message.find("\"m\""), std::string::npos) << status->message;
        // A refused mesh must not stay behind half loaded, or later drawing could use its bad
        // indices.
        EXPECT_TRUE(node.vertices().empty()) << c.mesh;
    }
    // A missing or empty mesh is an empty drawable.
    load("{}");
    EXPECT_FALSE(status.has_value());
    // Index 0 is already out of range when there are no vertices. rebuffer applies the index check
    // too, but throws where loading reports through status.
    MeshData bad;
    bad.indices = {0, 0, 0};
    EXPECT_THROW(load(triangle).rebuffer(bad), ombrel::json::Error);
}

TEST_F(DrawableDisplay, DeformationStackSumsAFramesPushes) {
    MeshNode& node = load(triangle);
    const Deformation d = offsets({{1, 2}, {3, 4}, {5, 6}});
    node.deformStack.push(d);
    node.deformStack.push(d);
    // Two pushes of d add up: (5,6) + (5,6) = (10,12) at the last vertex. Pushing d * -2 then
    // brings the sum back to zero.
    EXPECT_EQ(node.deformation[2], omath::vec2(10, 12));
    node.deformStack.push(d * -2.0);
    EXPECT_EQ(node.deformation, std::vector<omath::vec2>(3, omath::vec2(0, 0)));
    node.deformStack.push(d);
    try {
        node.deformStack.push(offsets({{1, 1}, {1, 1}}));
        FAIL() << "short deformation accepted";
    } catch (const ombrel::Error& error) {
        EXPECT_STREQ(error.what(), "Mismatched lengths");
    }
    // The refused push must leave the sum untouched, so only the single d pushed before it
    // remains.
    EXPECT_EQ(node.deformation[0], omath::vec2(1, 2));
    node.update();
    EXPECT_EQ(buffer(node.dbo(), 3)[1], omath::vec2(3, 4));
    node.beginFrameUpdate();
    EXPECT_EQ(node.deformation, std::vector<omath::vec2>(3, omath::vec2(0, 0)));
    // Reports a length mismatch as a value, so a caller can ask before pushing instead of catching
    // the error.
    EXPECT_FALSE(node.deformationProblem(d).has_value());
    EXPECT_TRUE(node.deformationProblem(offsets({{0, 0}})).has_value());

    MeshNode& empty = load("{}");
    // Zero offsets match zero vertices, so this is a valid push and not a mismatch.
    EXPECT_NO_THROW(empty.deformStack.push(Deformation{}));
}

// Zeros already in the buffer are not sent again: the buffer must still
// follow every change, to zero and away from it, and a new mesh size.
TEST_F(DrawableDisplay, TheDeformationBufferFollowsMovesAndRest) {
    MeshNode& node = load(triangle);
    const Deformation moved = offsets({{1, 2}, {0, 0}, {-3, 4}});
    const Deformation signedZeros = offsets({{-0.0f, 0}, {0, -0.0f}, {0, 0}});
    // A null entry is a frame with no push. The sequence covers moving to rest, rest to signed
    // zeros, rest to moving, the same move twice, and moving straight to signed zeros.
    for (const Deformation* push : {&moved, static_cast<const Deformation*>(nullptr), &signedZeros,
                                    static_cast<const Deformation*>(nullptr), &moved, &moved, &signedZeros}) {
        node.beginFrameUpdate();
        if (push != nullptr) node.deformStack.push(*push);
        node.update();
        const std::vector<omath::vec2> held = buffer(node.dbo(), 3);
        for (std::size_t i = 0; i < held.size(); ++i) {
            // Either sign of zero draws the same; anything else must be what the frame made.
            EXPECT_TRUE(held[i] == node.deformation[i]) << i << ": " << held[i].x() << ", " << held[i].y();
        }
    }
    MeshData quad;
    quad.vertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad.indices = {0, 1, 2, 0, 2, 3};
    // The last frame left only zeros, so a skipped upload here would leave the buffer sized for
    // three vertices and the read of four would fail.
    node.rebuffer(quad);
    EXPECT_EQ(buffer(node.dbo(), 4), std::vector<omath::vec2>(4, omath::vec2(0, 0)));
}

TEST_F(DrawableDisplay, AFilterReplacementStillResetsToZero) {
    MeshNode& node = load(triangle);
    // The filter overwrites the deformation directly, without a push. The reset must therefore not
    // depend on the stack having been used in the frame.
    node.postProcessFilter = [](auto, std::span<omath::vec2> deformation, const omath::mat4&) {
        std::fill(deformation.begin(), deformation.end(), omath::vec2(7, 7));
        return ombrel::FilterResult{true, omath::mat4Identity()};
    };
    node.beginFrameUpdate();
    node.update();
    EXPECT_EQ(node.deformation[0], omath::vec2(7, 7));
    EXPECT_TRUE(node.matrixOverride.has_value());
    node.beginFrameUpdate();
    EXPECT_EQ(node.deformation, std::vector<omath::vec2>(3, omath::vec2(0, 0)));
}

TEST_F(DrawableDisplay, RebufferResizesAndAStaleLengthIsRefused) {
    MeshNode& node = load(triangle);
    MeshData quad;
    quad.vertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad.indices = {0, 1, 2, 0, 2, 3};
    node.rebuffer(quad);
    EXPECT_EQ(node.deformation.size(), 4u);
    EXPECT_THROW(node.deformStack.push(offsets({{1, 1}, {1, 1}, {1, 1}})), ombrel::Error);
    // The buffers grew with the mesh; the same sizes are then written in place.
    EXPECT_EQ(buffer(node.vbo(), 4)[3], omath::vec2(0, 1));
    // No beginFrameUpdate separates the passes, so the second push adds to the first: the last
    // vertex goes from (2,3) to (1,8).
    for (const omath::vec2 shift : {omath::vec2(2, 3), omath::vec2(-1, 5)}) {
        node.deformStack.push(offsets({{0, 0}, {0, 0}, {0, 0}, shift}));
        node.updateDeformation();
        EXPECT_EQ(buffer(node.dbo(), 4), node.deformation);
    }
    // Shrinks the vertices without rebuffer, leaving four offsets for three vertices; the upload
    // must refuse this.
    node.vertices().pop_back();
    try {
        node.updateDeformation();
        FAIL() << "length mismatch accepted";
    } catch (const ombrel::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Data length mismatch for m, deformation length=4 whereas vertices.length=3, if you "
                  "want to change the mesh you need to change its data with Part.rebuffer.");
    }
}

TEST_F(DrawableDisplay, BoundsOnlyWhenSwitchedOn) {
    MeshNode& node = load(triangle);
    // Bounds stay NaN until generation is switched on, so this check relies on the switch being
    // off when the test starts.
    EXPECT_TRUE(std::isnan(node.bounds.x()));
    ombrel::setGenerateBounds(true);
    node.localTransform.translation = omath::vec3(100, 200, 0);
    node.markTransformDirty();
    node.updateDeformation();
    EXPECT_EQ(node.bounds, omath::vec4(100, 200, 110, 210));
    MeshNode& empty = load("{}");
    empty.localTransform.translation = omath::vec3(3, 4, 0);
    empty.markTransformDirty();
    empty.updateDeformation();
    // With no vertices the box shrinks to the node's own position.
    EXPECT_EQ(empty.bounds, omath::vec4(3, 4, 3, 4));
    // The switch is not tied to a node, so leaving it on would carry over into later tests.
    ombrel::setGenerateBounds(false);
}

// The box the drawing limits itself to: the box of the rest positions less
// the origin, widened by the box of the deformation as uploaded, over every
// vertex (eleven: a block of eight and three more); NaN once an uploaded value
// is not finite. Asked for once, it follows the uploads, not later writes
// that were never uploaded.
TEST_F(DrawableDisplay, TheDrawnBoxCoversEveryUploadedPoint) {
    std::string verts;
    for (int i = 0; i < 11; ++i) verts += (i ? "," : "") + std::to_string(i) + ",0";
    MeshNode& node = load(R"({"verts":[)" + verts + R"(],"indices":[0,1,2],"origin":[1,2]})");
    ASSERT_FALSE(status.has_value()) << status->message;
    EXPECT_EQ(node.drawnBox(), omath::vec4(-1, -2, 9, -2));

    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::size_t vertex;
        omath::vec2 offset;
        omath::vec4 box;
    };
    // The two boxes are added corner by corner, so the result may be looser than the true outline.
    // Moving vertex 2 by (-5,-7) gives an offset box from (-5,-7) to (0,0), and the rest box
    // (-1,-2,9,-2) becomes (-6,-9,9,-2). Vertices 0 to 7 fall in the block, 8 to 10 in the tail.
    const Case cases[] = {
        {"lowest in the block", 2, {-5, -7}, {-6, -9, 9, -2}},
        {"highest in the tail", 10, {3, 4}, {-1, -2, 12, 2}},
        {"NaN", 9, {std::numeric_limits<float>::quiet_NaN(), 0}, {}},
        {"infinity", 0, {0, inf}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's offset, which would otherwise widen this box too or keep it
        // NaN.
        node.beginFrameUpdate();
        node.deformation[c.vertex] = c.offset;
        node.update();
        const omath::vec4 box = node.drawnBox();
        for (std::size_t k = 0; k < 4; ++k) {
            // NaN compares unequal to itself, so an expected NaN needs its own check.
            if (std::isnan(c.box[k])) {
                EXPECT_TRUE(std::isnan(box[k])) << k;
            } else {
                EXPECT_EQ(box[k], c.box[k]) << k;
            }
        }
    }
    node.beginFrameUpdate();
    node.update();
    // Written after the upload, so the box must ignore it. The finite result also shows that the
    // box recovers from the infinity case.
    node.deformation[4] = omath::vec2(100, 100);
    EXPECT_EQ(node.drawnBox(), omath::vec4(-1, -2, 9, -2));
}

TEST(Deformation, ArithmeticAndIndependentCopies) {
    const Deformation d{{{1, -2}, {0.5f, 3}}};
    const Deformation byInt = d * 2;
    const Deformation byDouble = d * 2.0;
    const Deformation byFloat = d * 2.0f;
    EXPECT_EQ(byInt.offsets, byDouble.offsets);
    EXPECT_EQ(byInt.offsets, byFloat.offsets);
    // A vector factor scales each axis by its own component: (1,-2) times (-1,1) is (-1,-2).
    EXPECT_EQ((d * omath::vec2(-1, 1)).offsets[0], omath::vec2(-1, -2));
    // Exact equality is fair here because these small values and their sums have exact float
    // forms.
    EXPECT_EQ((d + d - d).offsets, d.offsets);
    Deformation copy = d;
    copy.offsets[0] = omath::vec2(9, 9);
    EXPECT_EQ(d.offsets[0], omath::vec2(1, -2));
}

}  // namespace
