/*
 * Drives ombrel::Puppet through small trees built in code or read from JSON, and checks what a
 * caller can observe: draw order, tree lookups, load errors, number of scans, transforms and
 * uploaded deformations. Tests of the plain Puppet suite use nodes without meshes; those on the
 * PuppetDisplay fixture share one window, because deformations are uploaded and read back. Small
 * node classes stand in as probes: they log, count or interfere at one step of Puppet::update or
 * Puppet::draw. Many tests run several frames on the same puppet, so their later expectations
 * depend on the values and offsets that earlier frames left.
 */
#include "ombrel/core/puppet.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "ombrel/core/nodes/composite.hpp"
#include "ombrel/core/nodes/factory.hpp"
#include "ombrel/core/nodes/part.hpp"
#include "ombrel/core/param/binding_kinds.hpp"
#include "ombrel/fmt/package.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"
#include "support/puppet_mesh_node.hpp"
#include "support/puppet_render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using omath::vec2;
using omath::vec2u;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::Puppet;
using testing_support::MeshNode;

// One log for the whole program, built at the first call and kept across tests. Nodes write to it
// without a pointer to their test, so whoever reads it has to clear it first, as drawn() does.
std::vector<std::string>& drawLog() {
    static std::vector<std::string> log;
    return log;
}

// Stands in for a part: the puppet draws it and it records that it was drawn.
class PartLike : public Node {
  public:
    static constexpr std::string_view typeName = "PartLike";
    std::string_view typeId() const noexcept override { return typeName; }
    // The role is what gets the node into the puppet's list of things to draw; a plain Node in the
    // same tree is never logged.
    ombrel::SceneRole sceneRole() const noexcept override { return ombrel::SceneRole::part; }
    void drawSelf() override { drawLog().push_back(name); }
    // Counts first, then hands on to Node::update, which still has to do the node's ordinary work
    // and reach its children.
    void update() override {
        ++updates;
        Node::update();
    }
    int updates = 0;
};

// The name and the key are set only after the node has been inserted in the tree, so the draw
// order has to follow the key as it stands at draw time, not as it was at insertion. The tree owns
// the node; the reference lasts as long as the node stays alive.
PartLike& part(Node& parent, const char* name, float zsort) {
    PartLike& p = Node::create<PartLike>(parent);
    p.name = name;
    p.setZSort(zsort);
    return p;
}

// Clears the log before drawing and returns a copy, so two calls in one test don't mix. It does
// not update the puppet: draw alone has to honour the current keys and enabled flags.
std::vector<std::string> drawn(Puppet& puppet) {
    drawLog().clear();
    puppet.draw();
    return drawLog();
}

// NaN compares false with everything, so a plain greater-than is no valid sort order once a key is
// NaN. The expected order is total instead: positive NaN, +inf, 2, the three keys of 1, -inf,
// negative NaN.
TEST(Puppet, DrawsGreatestZFirstKeepingTreeOrderForEqualKeysAndNaNAtTheEnds) {
    Puppet puppet;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The sign of a NaN cannot be relied on when it comes out of arithmetic, so the bits are given
    // directly: sign bit set, exponent all ones, top fraction bit set for a quiet NaN.
    const float negativeNan = std::bit_cast<float>(0xFFC00000u);
    const float inf = std::numeric_limits<float>::infinity();
    Node& group = Node::create<Node>(puppet.root());
    part(group, "a", 1);
    part(puppet.root(), "b", 2);
    part(group, "c", 1);
    part(puppet.root(), "negNaN", negativeNan);
    part(puppet.root(), "minusInf", -inf);
    part(puppet.root(), "nan", nan);
    part(puppet.root(), "inf", inf);
    part(puppet.root(), "d", 1);
    // Scan order is pre-order: group's a and c come before the root's later children.
    EXPECT_EQ(drawn(puppet),
              (std::vector<std::string>{"nan", "inf", "b", "a", "c", "d", "minusInf", "negNaN"}));
}

TEST(Puppet, PartsBelowADisabledNodeAreNeitherUpdatedNorDrawn) {
    Puppet puppet;
    Node& hidden = Node::create<Node>(puppet.root());
    PartLike& inside = part(hidden, "inside", 0);
    PartLike& outside = part(puppet.root(), "outside", 0);
    // Only the parent is switched off, and after the last insertion; no rescan follows. Both walks
    // therefore have to look at the flags of the ancestors at run time, as "inside" itself stays
    // enabled.
    hidden.enabled = false;
    puppet.update();
    EXPECT_EQ(inside.updates, 0);
    EXPECT_EQ(outside.updates, 1);
    EXPECT_EQ(drawn(puppet), std::vector<std::string>{"outside"});
}

TEST(Puppet, TreeDumpDrawsTheTree) {
    Puppet puppet;
    puppet.root().setUuid(1);
    Node& a = Node::create<Node>(puppet.root());
    a.name = "A";
    a.setUuid(2);
    Node& a1 = Node::create<Node>(a);
    a1.name = "A1";
    a1.setUuid(3);
    PartLike& a2 = part(a, "A2", 0);
    a2.setUuid(4);
    Node& b = Node::create<Node>(puppet.root());
    b.name = "B";
    b.setUuid(5);
    Node& b1 = Node::create<Node>(b);
    b1.name = "B1";
    b1.setUuid(6);
    // A last child gets the rounded corner and its own children are indented with blanks, while
    // children of an earlier sibling keep the vertical bar. The root's name was never set here, so
    // "Root" is what a new puppet gives it. Uuids are fixed above because they are printed.
    EXPECT_EQ(puppet.toString(),
              "╭─[Node] Root <1>\n"
              "├→╭─[Node] A <2>\n"
              "│ ├→[Node] A1 <3>\n"
              "│ ╰→[PartLike] A2 <4>\n"
              "╰→╭─[Node] B <5>\n"
              "  ╰→[Node] B1 <6>\n");
}

TEST(Puppet, ReadingRenamesTheRootAndKeepsDefaultsForWhatIsAbsent) {
    const auto doc = ombrel::json::Document::parse(R"({
        "meta": {"name": "P", "version": "2"},
        "nodes": {"uuid": 10, "name": "Body", "enabled": true, "zsort": 0,
                  "children": [{"type": "Node", "uuid": 11, "name": "Kid", "enabled": true, "zsort": 0}]},
        "param": [{"uuid": 5, "name": "Mouth:: Shape"}],
        "automation": [{"type": "Nobody registers this", "name": "x"}]})");
    const auto puppet = ombrel::deserializePuppet(doc.root());
    EXPECT_EQ(puppet->root().name, "Root");
    EXPECT_EQ(puppet->root().uuid(), 10u);
    // The root is itself a child, of an internal node above it. Code that walks up through
    // parent() from a node in the tree does not end at root().
    EXPECT_EQ(puppet->root().parent(), &puppet->internalRoot());
    EXPECT_EQ(puppet->root().puppet(), puppet.get());
    EXPECT_EQ(puppet->physics.pixelsPerMeter, 1000.0f);
    EXPECT_EQ(puppet->physics.gravity, 9.8f);
    // Names are matched exactly, case included, and -1 reports no match, so a result must be
    // checked before it is used as an index.
    EXPECT_EQ(puppet->findParameterIndex("Mouth:: Shape"), 0);
    EXPECT_EQ(puppet->findParameterIndex("mouth:: shape"), -1);
    EXPECT_EQ(puppet->findParameter(5)->name, "Mouth:: Shape");
    // An automation of an unregistered type is left out and the rest of the puppet still loads.
    // Compare PayloadFailures, where an entry without a type, or with a number as its type, makes
    // the load fail.
    EXPECT_TRUE(puppet->automation.empty());
    ASSERT_NE(Puppet::findNodeByUuid(puppet->root(), 11), nullptr);
    EXPECT_EQ(Puppet::findNodeByUuid(puppet->root(), 11)->name, "Kid");
}

TEST(Puppet, PayloadFailures) {
    // Turns the outcome of a load into one string. EmptyValueError is handled first so that its
    // text gets the prefix "empty: ", whose first six characters the checks below compare;
    // exceptions of other kinds leave the lambda and fail the test.
    const auto failure = [](const char* json) -> std::string {
        try {
            const auto doc = ombrel::json::Document::parse(json);
            static_cast<void>(ombrel::deserializePuppet(doc.root()));
        } catch (const ombrel::json::EmptyValueError& error) {
            return std::string("empty: ") + error.what();
        } catch (const ombrel::Error& error) {
            return error.what();
        }
        return "loaded";
    };
    const std::string node = R"("nodes":{"uuid":1,"enabled":true,"zsort":0})";
    EXPECT_EQ(failure("{}").substr(0, 6), "empty:");
    EXPECT_EQ(failure(R"({"meta":{"name":"a","version":"1"}})").substr(0, 6), "empty:");
    EXPECT_EQ(failure((R"({"meta":null,)" + node + "}").c_str()),
              "The puppet's \"meta\" is null: a puppet file needs its metadata");
    // Null counts as absent for physics, though not for meta just above; a number in the same
    // place is an error.
    EXPECT_EQ(failure((R"({"meta":{"name":"a","version":"1"},"physics":null,)" + node + "}").c_str()),
              "loaded");
    EXPECT_EQ(failure((R"({"meta":{"name":"a","version":"1"},"physics":5,)" + node + "}").c_str()),
              "Cann't deserialize PuppetPhysics. Unexpected data: number");
    EXPECT_EQ(
        failure((R"({"meta":{"name":"a","version":"1"},"automation":[{"name":"x"}],)" + node + "}").c_str())
            .substr(0, 6),
        "empty:");
    EXPECT_NE(
        failure((R"({"meta":{"name":"a","version":"1"},"automation":[{"type":3}],)" + node + "}").c_str()),
        "loaded");
    // A node's wrong kind is the payload's error.
    EXPECT_NE(failure(R"({"meta":{"name":"a","version":"1"},"nodes":{"uuid":"1","enabled":true,"zsort":0}})"),
              "loaded");
}

// The loader creates the nodes, so the test has no instance to ask; a global counter takes its
// place and is reset right before the load.
int compositeScans = 0;

// Counts the puppet's scans: the scan asks every composite for its parts.
class CountingComposite : public Node {
  public:
    static constexpr std::string_view typeName = "CountingComposite";
    std::string_view typeId() const noexcept override { return typeName; }
    ombrel::SceneRole sceneRole() const noexcept override { return ombrel::SceneRole::composite; }
    void collectSubParts() override { ++compositeScans; }
};

TEST(Puppet, LoadingScansOnceNotAfterEveryInsertion) {
    // Each scan of the tree visits every node's children once: count scans
    // through a node whose collectSubParts runs whenever the puppet scans it.
    ombrel::registerNodeType<CountingComposite>();
    // Builds 50 siblings with uuids 100 to 149. The first gets no leading comma because the
    // composite written ahead of them in the model already ends with one. A scan after every
    // insertion would raise the counter by about 50 instead of 2.
    std::string children;
    for (int i = 0; i < 50; ++i) {
        children += (i ? "," : "") + std::string(R"({"type":"Node","uuid":)") + std::to_string(100 + i) +
                    R"(,"enabled":true,"zsort":0})";
    }
    const std::string json =
        R"({"meta":{"name":"a","version":"1"},"nodes":{"uuid":1,"enabled":true,"zsort":0,)"
        R"("children":[{"type":"CountingComposite","uuid":2,"enabled":true,"zsort":0},)" +
        children + "]}}";
    const auto doc = ombrel::json::Document::parse(json);
    compositeScans = 0;
    const auto puppet = ombrel::deserializePuppet(doc.root());
    // The link step scans, and moving the root under the new top node rescans.
    EXPECT_EQ(compositeScans, 2);
    // The composite is the one entry: the 50 plain nodes have no role in the scene and do not
    // count as parts.
    EXPECT_EQ(puppet->rootParts.size(), 1u);
    // Outside loading every insertion rescans.
    Node::create<Node>(puppet->root());
    EXPECT_EQ(compositeScans, 3);
}

// Parameters applied by the puppet's update move nodes and deform meshes.
class PuppetDisplay : public ::testing::Test {
  protected:
    // Runs once for the suite, not per test. MeshNode is registered here so that JSON models can
    // name it as a type; tests needing further types register them on their own.
    static void SetUpTestSuite() {
        testing_support::openMainWindow();
        testing_support::registerMeshNode();
    }
    static void TearDownTestSuite() { engine::destroyMainWindow(); }
};

// Takes the parameters named in affectedParameters and sets them itself.
class Follower : public ombrel::Driver {
  public:
    // A test can set driven only after Node::create has already inserted the driver, when this
    // list still held null. The tests therefore call Puppet::rescan() afterwards, so that the
    // puppet learns which parameter is taken.
    std::vector<Parameter*> affectedParameters() const override { return {driven}; }
    void updateDriver() override {
        ++runs;
        // The pushed value replaces whatever the test wrote to the parameter, and apply() runs the
        // bindings here, since the puppet itself skips a driven parameter. driven is dereferenced
        // unchecked, so it must be set before the first update.
        driven->pushValue(vec2(1, 0), ombrel::ParamMergeMode::forced, 1);
        driven->apply();
    }
    void resetPhysics() override {}
    Parameter* driven = nullptr;
    int runs = 0;
};

TEST_F(PuppetDisplay, UpdateAppliesParametersToOffsetsAndMeshesEveryFrame) {
    Puppet puppet;
    Node& head = Node::create<Node>(puppet.root());
    head.localTransform.translation = omath::vec3(0, -50, 0);
    ombrel::MeshData mesh;
    mesh.vertices = {vec2(0, 0), vec2(10, 0), vec2(0, 10)};
    mesh.indices = {0, 1, 2};
    MeshNode& mouth = ombrel::Drawable::createWithMesh<MeshNode>(head, 77, mesh);

    auto& yaw = *puppet.parameters.emplace_back(std::make_unique<Parameter>("Head:: Yaw", false));
    // The axis now runs from -1 to 1, so a value of 0.5 lies at (0.5 + 1) / 2 = 0.75 of the way,
    // and the binding gives -20 + 0.75 * 40 = 10. The parameter "Mouth:: Open" keeps its default
    // range, where 0.5 is halfway and (2, 6) becomes (1, 3).
    yaw.min = vec2(-1, 0);
    auto& move = dynamic_cast<ombrel::ValueParameterBinding&>(
        yaw.addBinding(yaw.createBinding(head, "transform.t.x", false)));
    move.setValueAt(vec2u(0, 0), -20);
    move.setValueAt(vec2u(1, 0), 20);
    auto& open = *puppet.parameters.emplace_back(std::make_unique<Parameter>("Mouth:: Open", false));
    auto& deform = dynamic_cast<ombrel::DeformationParameterBinding&>(
        open.addBinding(open.createBinding(mouth, "deform", true)));
    deform.setDeformationAt(vec2u(1, 0), {vec2(0, 0), vec2(0, 0), vec2(2, 6)});

    yaw.value = vec2(0.5f, 0);
    open.value = vec2(0.5f, 0);
    puppet.update();
    EXPECT_EQ(head.offsetTransform.translation.x(), 10);
    // The mouth has no binding that moves it: 10 is the head's offset and -50 the head's own local
    // translation, both inherited.
    EXPECT_EQ(mouth.computeWorldTransform().translation, omath::vec3(10, -50, 0));
    EXPECT_EQ(mouth.deformation, (std::vector<vec2>{vec2(0, 0), vec2(0, 0), vec2(1, 3)}));
    EXPECT_EQ(testing_support::uploadedDeformation(mouth, 3)[2], vec2(1, 3));

    // The next frame starts from the rest pose: nothing accumulates.
    yaw.value = vec2(-1, 0);
    open.value = vec2(1, 0);
    puppet.update();
    EXPECT_EQ(head.offsetTransform.translation.x(), -20);
    EXPECT_EQ(testing_support::uploadedDeformation(mouth, 3)[2], vec2(2, 6));

    // Switching parameters off does not freeze the last pose: the frame still resets offsets and
    // deformations, and the zeros are uploaded. The bindings stay in place, which is why the mouth
    // still counts as bound.
    puppet.enableParameters = false;
    puppet.update();
    EXPECT_EQ(head.offsetTransform.translation.x(), 0);
    EXPECT_EQ(testing_support::uploadedDeformation(mouth, 3)[2], vec2(0, 0));
    EXPECT_TRUE(puppet.isNodeBound(mouth));
    EXPECT_FALSE(puppet.isNodeBound(puppet.root()));
}

// Within an update the puppet marks its whole tree after the parameters; a
// binding applied at any other time, or moving a node of another tree, marks
// the subtree of its node at once.
TEST_F(PuppetDisplay, ValueBindingsMoveCachedWorldTransformsWhoeverAppliesThem) {
    Puppet puppet;
    Node& head = Node::create<Node>(puppet.root());
    Node& mouth = Node::create<Node>(head);
    Puppet other;
    Node& stranger = Node::create<Node>(other.root());
    Node& strangerChild = Node::create<Node>(stranger);
    auto& yaw = *puppet.parameters.emplace_back(std::make_unique<Parameter>("Yaw", false));
    // One parameter moves a node in each of two trees, but only the first puppet is ever updated.
    // Nothing resets the offset of the stranger, so it accumulates: 5, then 5 + 10 = 15, then 15 +
    // 2 = 17. The head restarts at each update: 5, then 10, and 10 + 2 = 12 after the apply by
    // hand.
    for (Node* target : {&head, &stranger}) {
        auto& move = dynamic_cast<ombrel::ValueParameterBinding&>(
            yaw.addBinding(yaw.createBinding(*target, "transform.t.x", false)));
        move.setValueAt(vec2u(0, 0), 0);
        move.setValueAt(vec2u(1, 0), 10);
    }
    // Reading through the child is the point: computeWorldTransform caches its result, so each
    // check also leaves a cached value behind that the next move has to invalidate down the
    // subtree.
    const auto x = [](Node& node) { return node.computeWorldTransform().translation.x(); };

    yaw.value = vec2(0.5f, 0);
    puppet.update();
    EXPECT_EQ(x(mouth), 5);
    EXPECT_EQ(x(strangerChild), 5);
    yaw.value = vec2(1, 0);
    puppet.update();
    EXPECT_EQ(x(mouth), 10);
    EXPECT_EQ(x(strangerChild), 15);

    // By hand, after the frame: the offsets add up and show at once.
    yaw.value = vec2(0.2f, 0);
    yaw.apply();
    EXPECT_EQ(x(mouth), 12);
    EXPECT_EQ(x(strangerChild), 17);
}

// Looks at another node's world transform while the parameters apply.
class Peeker : public Node {
  public:
    bool setBindableValue(std::string_view valueName, float value) override {
        if (valueName != "peek") return Node::setBindableValue(valueName, value);
        // Computing the transform here caches it in the middle of the parameter pass. Without a
        // later marking, an offset applied after this point would not show.
        if (seen != nullptr) static_cast<void>(seen->computeWorldTransform());
        return true;
    }
    // Has to agree with setBindableValue on "peek", and passes other names to the base so that the
    // node keeps its ordinary bindable values.
    bool hasBindableValue(std::string_view valueName) const override {
        return valueName == "peek" || Node::hasBindableValue(valueName);
    }
    Node* seen = nullptr;
};

// Resets nothing and leaves its subtree out of the frame's reset.
class Idle : public Node {
  public:
    void beginFrameUpdate() override {}
};

// The update's marking of the tree after the parameters is left out only
// while it would change nothing: when a node computed a transform during the
// parameters, or a node's frame start left its subtree out, moved nodes
// still show where the frame put them.
TEST_F(PuppetDisplay, MovedNodesShowWhereTheFramePutThemWhateverRanInBetween) {
    for (const bool peek : {true, false}) {
        SCOPED_TRACE(peek ? "a node computed during the parameters" : "a subtree left out of the reset");
        Puppet puppet;
        Peeker& peeker = Node::create<Peeker>(puppet.root());
        Node& seen = Node::create<Node>(puppet.root());
        // In the peek case the moved node is the one looked at; otherwise it sits below an Idle
        // node, whose empty beginFrameUpdate keeps the frame's reset from reaching it.
        Node& moved = peek ? seen : Node::create<Node>(Node::create<Idle>(puppet.root()));
        auto& move = *puppet.parameters.emplace_back(std::make_unique<Parameter>("Move", false));
        // This binding is added ahead of the one that moves the node, so that the transform is
        // cached first and the move comes after it.
        if (peek) {
            peeker.seen = &seen;
            move.addBinding(move.createBinding(peeker, "peek", false));
        }
        auto& binding = dynamic_cast<ombrel::ValueParameterBinding&>(
            move.addBinding(move.createBinding(moved, "transform.t.x", false)));
        binding.setValueAt(vec2u(0, 0), 0);
        binding.setValueAt(vec2u(1, 0), 10);
        const auto x = [&moved] { return moved.computeWorldTransform().translation.x(); };
        move.value = vec2(0.5f, 0);
        puppet.update();
        EXPECT_EQ(x(), 5);
        move.value = vec2(1, 0);
        puppet.update();
        // Below the idle node nothing reset the offset: it adds up.
        EXPECT_EQ(x(), peek ? 10 : 15);
    }
}

TEST_F(PuppetDisplay, ADrivenParameterIsLeftToItsDriverWhileDriversRun) {
    Puppet puppet;
    Node& head = Node::create<Node>(puppet.root());
    auto& yaw = *puppet.parameters.emplace_back(std::make_unique<Parameter>("Yaw", false));
    auto& binding = dynamic_cast<ombrel::ValueParameterBinding&>(
        yaw.addBinding(yaw.createBinding(head, "transform.t.x", false)));
    binding.setValueAt(vec2u(0, 0), 0);
    binding.setValueAt(vec2u(1, 0), 8);
    Follower& follower = Node::create<Follower>(puppet.root());
    follower.driven = &yaw;
    puppet.rescan();
    yaw.value = vec2(0.25f, 0);
    puppet.update();
    // Applied once, by the driver, with its forced value.
    EXPECT_EQ(follower.runs, 1);
    // The forced value 1 gives the full 8. Had the puppet applied the 0.25 written above, that
    // alone would give 2, and applying both would add up, because offsets accumulate within a
    // frame.
    EXPECT_EQ(head.offsetTransform.translation.x(), 8);

    // With drivers off, the parameter falls back to the puppet although it is still listed as
    // driven: 0.25 * 8 = 2, and the driver's run count stays at 1.
    puppet.enableDrivers = false;
    yaw.value = vec2(0.25f, 0);
    puppet.update();
    EXPECT_EQ(follower.runs, 1);
    EXPECT_EQ(head.offsetTransform.translation.x(), 2);
}

TEST_F(PuppetDisplay, ReferencesToADuplicatedUuidFindTheFirstInPreOrder) {
    ombrel::registerNodeType<ombrel::Composite>();
    const auto mesh = [](const char* uuid, const char* name) {
        return std::string(R"({"uuid":)") + uuid + R"(,"name":")" + name +
               R"(","type":"MeshNode","enabled":true,"zsort":0,"mesh":{"verts":[0,0,1,0,0,1],"indices":[0,1,2]}})";
    };
    // Pre-order: Root, Group, Deep (7), Shallow (7), Plain (5), Late (5),
    // Layer. A breadth-first search would meet Shallow before Deep.
    const std::string model =
        R"({"meta":{"name":"d","version":"1"},"nodes":{"uuid":1,"name":"Root","type":"Node","enabled":true,)"
        R"("zsort":0,"children":[{"uuid":2,"name":"Group","type":"Node","enabled":true,"zsort":0,"children":[)" +
        mesh("7", "Deep") + "]}," + mesh("7", "Shallow") +
        R"(,{"uuid":5,"name":"Plain","type":"Node","enabled":true,"zsort":0},)" + mesh("5", "Late") +
        R"(,{"uuid":8,"name":"Layer","type":"Composite","enabled":true,"zsort":0,)"
        R"("masks":[{"source":7,"mode":"Mask"},{"source":5,"mode":"Mask"}]}]},)"
        R"("param":[{"uuid":100,"name":"First","bindings":[{"node":7,"param_name":"transform.t.x",)"
        R"("values":[[0,0],[1,1]],"isSet":[[true,true],[true,true]]},{"node":5,"param_name":"deform",)"
        R"("values":[[[],[]],[[],[]]],"isSet":[[false,false],[false,false]]}]},)"
        R"({"uuid":100,"name":"Second"}],)"
        R"("animations":{"a":{"timestep":0.1,"additive":false,"length":1,"leadIn":0,"leadOut":1,)"
        R"("lanes":[{"interpolation":"Linear","uuid":100,"target":0,"keyframes":[]}]}}})";
    const auto puppet = ombrel::readPuppetFile(testing_support::puppetFile(model, {}));
    const Parameter& first = *puppet->parameters[0];
    ASSERT_EQ(first.bindings().size(), 2u);
    EXPECT_EQ(first.bindings()[0]->targetNode()->name, "Deep");
    // Node 5 is Plain, though only Late has a mesh to deform.
    EXPECT_EQ(first.bindings()[1]->targetNode()->name, "Plain");
    // Index 4 because the root's direct children are Group, Shallow, Plain, Late and Layer; Deep
    // sits below Group.
    const auto& layer = dynamic_cast<const ombrel::Composite&>(puppet->root().child(4));
    // The mask of 5 finds Plain, not a drawable: dropped too.
    ASSERT_EQ(layer.masks.size(), 1u);
    EXPECT_EQ(layer.masks[0].maskSrc.get()->name, "Deep");
    // Parameters follow the same rule as nodes: two share uuid 100, and the animation lane gets
    // the first in file order.
    EXPECT_EQ(puppet->animations.at("a").lanes[0].paramRef->param, &first);
    // Outside the link pass the same answers.
    EXPECT_EQ(puppet->findNode(7)->name, "Deep");
    EXPECT_EQ(puppet->findNode(5)->name, "Plain");
    EXPECT_EQ(puppet->findNode(3), nullptr);
    EXPECT_EQ(puppet->findParameter(100), &first);
}

// Updates its subtree itself, as a node class of a game's own may.
class SelfUpdating : public Node {
  public:
    void update() override {
        // log has to be set before the first update, as it is not checked. The entry comes before
        // Node::update, so it precedes the node's own "pre" entry.
        log->push_back("own " + name);
        Node::update();
    }
    std::vector<std::string>* log = nullptr;
};

// The puppet walks its tree without recursion: every node's filter steps,
// deformation settling and uploads come in the order of the recursive
// Node::update and Drawable::update, disabled nodes and drawables included,
// also after the tree has changed; a class of its own updates its subtree.
TEST_F(PuppetDisplay, TheFrameWalksTheTreeAsTheRecursiveStepsDo) {
    Puppet puppet;
    std::vector<std::string> log;
    ombrel::MeshData mesh;
    mesh.vertices = {vec2(0, 0), vec2(10, 0), vec2(0, 10)};
    mesh.indices = {0, 1, 2};
    std::uint32_t uuid = 100;
    const auto named = [&](Node& node, const char* name) -> Node& {
        node.name = name;
        // The filter reads the node's name when it runs, not when it is set, and holds the node by
        // reference. It returns an empty result, so logging does not disturb the transforms or
        // deformations.
        node.preProcessFilter = [&log, &node](auto, auto, const omath::mat4&) {
            log.push_back("pre " + node.name);
            return ombrel::FilterResult{};
        };
        node.postProcessFilter = [&log, &node](auto, auto, const omath::mat4&) {
            log.push_back("post " + node.name);
            return ombrel::FilterResult{};
        };
        return node;
    };
    const auto part = [&](Node& parent, const char* name) -> ombrel::Part& {
        return static_cast<ombrel::Part&>(
            named(ombrel::Drawable::createWithMesh<ombrel::Part>(parent, ++uuid, mesh), name));
    };
    named(puppet.root(), "root");
    Node& group = named(Node::create<Node>(puppet.root()), "group");
    part(part(group, "body"), "arm");
    ombrel::Part& hidden = part(group, "hidden");
    ombrel::Part& hand = part(hidden, "hand");
    hidden.enabled = false;
    Node& off = named(Node::create<Node>(puppet.root()), "off");
    part(off, "lost");
    off.enabled = false;
    part(named(Node::create<ombrel::Composite>(puppet.root()), "layers"), "layer");
    auto& own = static_cast<SelfUpdating&>(named(Node::create<SelfUpdating>(puppet.root()), "own"));
    own.log = &log;
    part(own, "kid");

    // The deformations of a disabled drawable's children are not uploaded.
    auto& open = *puppet.parameters.emplace_back(std::make_unique<Parameter>("Open", false));
    for (ombrel::Part* target : {&hidden, &hand}) {
        auto& deform = dynamic_cast<ombrel::DeformationParameterBinding&>(
            open.addBinding(open.createBinding(*target, "deform", true)));
        deform.setDeformationAt(vec2u(1, 0), {vec2(0, 0), vec2(0, 0), vec2(2, 6)});
    }
    open.value = vec2(1, 0);

    // The recursive steps first: the puppet's frame leaves the uploads.
    const auto frameAgainstRecursion = [&] {
        log.clear();
        puppet.root().beginFrameUpdate();
        puppet.root().update();
        // A copy, since the same log is cleared and filled again by the puppet's own walk.
        // beginFrameUpdate is called by hand above because only Puppet::update includes it. No
        // parameters are applied in the recursive pass, so the comparison covers the order of
        // steps, not the pose.
        const std::vector<std::string> recursive = log;
        log.clear();
        puppet.update();
        EXPECT_EQ(log, recursive);
        return log;
    };
    // A drawable finishes its post step before its children start (body before arm), while a plain
    // node or composite finishes after them (group, layers). Disabled nodes differ too: the
    // drawable "hidden" still runs both of its steps but skips hand, whereas the plain node "off"
    // runs only its pre step and skips lost.
    EXPECT_EQ(
        frameAgainstRecursion(),
        (std::vector<std::string>{"pre root",   "pre group",  "pre body",    "post body",   "pre arm",
                                  "post arm",   "pre hidden", "post hidden", "post group",  "pre off",
                                  "pre layers", "pre layer",  "post layer",  "post layers", "own own",
                                  "pre own",    "pre kid",    "post kid",    "post own",    "post root"}));
    // The disabled drawable itself still uploads its deformation; only its child is left at zero.
    EXPECT_EQ(testing_support::uploadedDeformation(hidden, 3)[2], vec2(2, 6));
    EXPECT_EQ(testing_support::uploadedDeformation(hand, 3)[2], vec2(0, 0));

    // The tree grows and a node is enabled between frames, with no explicit rescan. A walk order
    // remembered from the last frame would miss "late", and hand has to start taking part and
    // uploading.
    part(group, "late");
    hidden.enabled = true;
    const std::vector<std::string> changed = frameAgainstRecursion();
    EXPECT_NE(std::find(changed.begin(), changed.end(), "post late"), changed.end());
    EXPECT_NE(std::find(changed.begin(), changed.end(), "post hand"), changed.end());
    EXPECT_EQ(testing_support::uploadedDeformation(hand, 3)[2], vec2(2, 6));
}

// Taking nodes out of a puppet: nothing the puppet draws, drives or binds
// reaches them afterwards, also once they are destroyed (the sanitizer
// build checks the reads).
TEST_F(PuppetDisplay, DetachedNodesLeaveNothingOfThemInThePuppet) {
    Puppet puppet;
    Node& head = Node::create<Node>(puppet.root());
    ombrel::MeshData mesh;
    mesh.vertices = {vec2(0, 0), vec2(10, 0), vec2(0, 10)};
    mesh.indices = {0, 1, 2};
    MeshNode& mouth = ombrel::Drawable::createWithMesh<MeshNode>(head, 77, mesh);
    MeshNode& eye = ombrel::Drawable::createWithMesh<MeshNode>(puppet.root(), 78, mesh);
    auto& open = *puppet.parameters.emplace_back(std::make_unique<Parameter>("Open", false));
    auto& deform = dynamic_cast<ombrel::DeformationParameterBinding&>(
        open.addBinding(open.createBinding(mouth, "deform", true)));
    deform.setDeformationAt(vec2u(1, 0), {vec2(0, 0), vec2(0, 0), vec2(2, 6)});
    auto& move = open.addBinding(open.createBinding(head, "transform.t.x", false));
    auto& yaw = *puppet.parameters.emplace_back(std::make_unique<Parameter>("Yaw", false));
    Follower& follower = Node::create<Follower>(puppet.root());
    follower.driven = &yaw;
    puppet.rescan();
    // The two are mouth and eye. The counts make sure that there is something to remove before the
    // checks for absence below.
    ASSERT_EQ(puppet.rootParts.size(), 2u);
    ASSERT_EQ(puppet.drivers.size(), 1u);

    open.value = vec2(1, 0);
    // detach hands the ownership of the whole subtree to the caller, so head and mouth stay valid
    // references until taken is reset. The list of parts is already right on return, before any
    // update.
    std::unique_ptr<Node> taken = head.detach();
    EXPECT_EQ(puppet.rootParts, std::vector<Node*>{&eye});
    EXPECT_EQ(head.parent(), nullptr);
    // Still alive, the subtree still takes its bindings; gone, it takes none.
    puppet.update();
    EXPECT_EQ(mouth.deformation[2], vec2(2, 6));
    taken.reset();
    // The parameter owns its bindings, so deform and move outlive their nodes. They are not
    // removed but lose their target, and code that walks the bindings must expect null there, as
    // isNodeBound, update and draw do next.
    EXPECT_EQ(deform.targetNode(), nullptr);
    EXPECT_EQ(move.targetNode(), nullptr);
    EXPECT_FALSE(puppet.isNodeBound(eye));
    puppet.update();
    puppet.draw();

    std::unique_ptr<Node> driver = follower.detach();
    EXPECT_TRUE(puppet.drivers.empty());
    // Taking out the driver also gives its parameter back; a parameter left in this set would be
    // skipped by the puppet with nobody to apply it.
    EXPECT_TRUE(puppet.drivenParameters.empty());
    driver.reset();
    puppet.update();

    // A move into another puppet's tree is a removal for the first one.
    Puppet other;
    eye.insertInto(other.root(), Node::append);
    EXPECT_TRUE(puppet.rootParts.empty());
    EXPECT_EQ(other.rootParts, std::vector<Node*>{&eye});

    try {
        // A try block instead of EXPECT_THROW, because the message is checked as well. FAIL
        // returns from the test without throwing, so the handler cannot take it for the expected
        // error.
        static_cast<void>(puppet.root().detach());
        FAIL() << "the root was taken out";
    } catch (const ombrel::Error& error) {
        EXPECT_STREQ(error.what(), "\"Root\" is the root of its puppet and cannot be taken out of it");
    }
    // A root cannot be moved into another puppet either, which would be a way to take it out
    // without detach.
    EXPECT_THROW(other.root().insertInto(puppet.root(), Node::append), ombrel::Error);
}

}  // namespace
