/*
 * Checks the base node through small trees built by hand: draw keys, ownership and order of
 * children, moves between parents, root locking, bound values, updates, and reading and writing
 * JSON. Node::create makes a node under a parent that then owns it, so the tests hold plain
 * references, which stay good as long as the topmost node or puppet lives. Transform fields are
 * written directly, and the world transform is cached, so several tests depend on when that cache
 * is marked dirty. Bound values gather until beginFrameUpdate puts them back to their neutral
 * values.
 */
#include "ombrel/core/nodes/node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ombrel/core/nodes/factory.hpp"
#include "ombrel/core/puppet.hpp"

namespace {

using ombrel::Node;

// Counts its updates, and its pre-filter runs through a hook.
class CountingNode : public Node {
  public:
    // typeId returns this same constant, so the name asked of the type and the name asked of an
    // object cannot differ.
    static constexpr std::string_view typeName = "Counting";
    std::string_view typeId() const noexcept override { return typeName; }
    // Counts before handing on to Node::update, so a call is recorded whatever the base update
    // then does.
    void update() override {
        ++updates;
        Node::update();
    }
    int updates = 0;
};

// serialize writes bare members into an object that is already open, so the braces have to come
// from here.
std::string written(const Node& node) {
    ombrel::json::Writer writer;
    writer.beginObject();
    node.serialize(writer);
    writer.endObject();
    return writer.take();
}

// A child's key is its own plus that of its ancestors, and an ancestor's offset counts as part of
// its key: 1 + 0.5 + 2 = 3.5.
TEST(Node, DrawKeysAddUpAncestorsAndOffsets) {
    Node top;
    Node& parent = Node::create<Node>(top);
    Node& child = Node::create<Node>(parent);
    parent.setZSort(1);
    parent.zSortOffset = 0.5f;
    child.setZSort(2);
    EXPECT_FLOAT_EQ(child.zSort(), 3.5f);
    EXPECT_FLOAT_EQ(child.zSortNoOffset(), 3.5f);
    // The child's own offset shows in zSort alone: 3.5 + 0.25 = 3.75. What it takes from its
    // parent stays 1 + 0.5.
    child.zSortOffset = 0.25f;
    EXPECT_FLOAT_EQ(child.zSort(), 3.75f);
    EXPECT_FLOAT_EQ(child.parentZSort(), 1.5f);
}

TEST(Node, InsertionIndicesAndOwnership) {
    Node top;
    Node& a = Node::create<Node>(top);
    Node& b = Node::create<Node>(top);
    Node& moved = Node::create<Node>(a);
    // An index past the end appends: top holds two children, so 5 lands at position 2. The node
    // also leaves its old parent, so it never has two owners.
    moved.insertInto(top, 5);
    ASSERT_EQ(top.childCount(), 3u);
    EXPECT_EQ(&top.child(2), &moved);
    EXPECT_EQ(a.childCount(), 0u);
    // Moving within the same parent takes the node out first, so the count stays at three and the
    // others shift back by one.
    moved.insertInto(top, 0);
    EXPECT_EQ(&top.child(0), &moved);
    EXPECT_EQ(&top.child(1), &a);
    EXPECT_EQ(&top.child(2), &b);
    EXPECT_EQ(moved.parent(), &top);
    // A node cannot go below itself.
    EXPECT_THROW(a.insertInto(a, 0), ombrel::Error);
    // Named as seen from top; it is a direct child of b. Putting b under it would close a loop and
    // cut both off from the tree.
    Node& grandchild = Node::create<Node>(b);
    EXPECT_THROW(b.insertInto(grandchild, 0), ombrel::Error);
    EXPECT_NE(moved.uuid(), 0u);
}

// A move keeps the node where it is in the world; a refused one changes
// nothing of the node: not its position, depth order, filters or place.
TEST(Node, ARefusedReparentChangesNothing) {
    ombrel::Puppet puppet;
    ombrel::Puppet other;
    Node& target = Node::create<Node>(puppet.root());
    target.localTransform.translation = omath::vec3(100, 0, 0);
    target.setZSort(3);
    Node& placed = Node::create<Node>(puppet.root());
    placed.localTransform.translation = omath::vec3(5, 0, 0);
    Node& below = Node::create<Node>(placed);
    // The world position 5 under a parent at 100 gives a local 5 - 100 = -95. The depth is kept in
    // the same way: zSort includes the target's 3, so the node's own share becomes -3.
    placed.reparent(target, Node::append);
    EXPECT_EQ(placed.parent(), &target);
    EXPECT_FLOAT_EQ(placed.localTransform.translation.x(), -95);
    EXPECT_FLOAT_EQ(placed.zSort(), 0);

    // Held by the test itself, since no parent owns it.
    std::unique_ptr<Node> detached = std::make_unique<Node>();
    detached->name = "Loose";
    Node& root = puppet.root();
    // The nodes are held by reference, so the loop acts on the real tree. The second case starts
    // where the successful move above left it, with placed under target.
    const struct {
        const char* what;
        Node& node;
        Node& into;
        std::string message;
    } cases[] = {
        {"no parent", *detached, target, "Node \"Loose\" has no parent to be moved from"},
        {"into its own subtree", placed, below,
         "Node \"" + placed.name + "\" cannot be inserted into itself or its own subtree"},
        {"a root leaving its puppet", root, other.root(),
         "\"" + root.name + "\" is the root of its puppet and cannot be taken out of it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Known values are set before the attempt, so that a change made before the refusal would
        // show. The filter does nothing; it is there to be non-empty.
        c.node.localTransform.translation = omath::vec3(5, 0, 0);
        c.node.setZSort(1);
        c.node.preProcessFilter = [](auto, auto, const omath::mat4&) { return ombrel::FilterResult{}; };
        // Null for the detached node, which the depth check below has to allow for.
        const Node* parent = c.node.parent();
        try {
            c.node.reparent(c.into, Node::append);
            ADD_FAILURE() << "not refused";
        } catch (const ombrel::Error& error) {
            // Compares the text and not the pointers, because one side is a std::string.
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(c.node.parent(), parent);
        EXPECT_FLOAT_EQ(c.node.localTransform.translation.x(), 5);
        // Taking off the parent's key leaves the node's own. Under target, which has 3, placed
        // reports 3 + 1 = 4, and 4 - 3 = 1.
        EXPECT_FLOAT_EQ(c.node.zSortNoOffset() - (parent ? parent->zSortNoOffset() : 0), 1);
        EXPECT_TRUE(c.node.preProcessFilter);
    }
}

// Three levels are needed: the middle node's 50 must drop out while the root's 100 stays, giving
// (100 + 1, 2).
TEST(Node, LockedNodesFollowTheRootOnly) {
    ombrel::Puppet puppet;
    Node& middle = Node::create<Node>(puppet.root());
    Node& locked = Node::create<Node>(middle);
    puppet.root().localTransform.translation = omath::vec3(100, 0, 0);
    middle.localTransform.translation = omath::vec3(0, 50, 0);
    locked.localTransform.translation = omath::vec3(1, 2, 0);
    // Writes the bare flag and leaves the local translation alone, unlike setLockToRoot further
    // down.
    locked.lockToRootRef() = true;
    // Direct writes to localTransform do not drop the cached world transforms, so they are marked
    // by hand before the first computation.
    puppet.root().markTransformDirty();
    const auto world = locked.computeWorldTransform().translation;
    EXPECT_FLOAT_EQ(world.x(), 101);
    EXPECT_FLOAT_EQ(world.y(), 2);
    // Switching it off keeps where it was in the world under its parent.
    locked.lockToRootRef() = false;
    locked.localTransform.translation = omath::vec3(1, 2, 0);
    // Unlocked, the node stands at 100 + 0 + 1 across and 0 + 50 + 2 down. Locking through the
    // setter writes that sum into the local translation.
    locked.setLockToRoot(true);
    EXPECT_FLOAT_EQ(locked.localTransform.translation.x(), 101);
    EXPECT_FLOAT_EQ(locked.localTransform.translation.y(), 52);
}

// Scale offsets multiply from 1 (2 × 3 = 6) and translation offsets add from 0 (2 + 3 = 5), so
// several bindings can act on one value in a frame.
TEST(Node, BindableValuesAccumulateWithinAFrame) {
    Node node;
    EXPECT_TRUE(node.setBindableValue("transform.s.x", 2));
    EXPECT_TRUE(node.setBindableValue("transform.s.x", 3));
    EXPECT_TRUE(node.setBindableValue("transform.t.x", 2));
    EXPECT_TRUE(node.setBindableValue("transform.t.x", 3));
    EXPECT_FLOAT_EQ(node.getBindableValue("transform.s.x"), 6);
    EXPECT_FLOAT_EQ(node.getBindableValue("transform.t.x"), 5);
    // An unknown name is no error: setting it returns false, its default is NaN and its current
    // value reads as 0.
    EXPECT_FALSE(node.setBindableValue("opacity", 1));
    EXPECT_TRUE(std::isnan(node.defaultBindableValue("opacity")));
    EXPECT_EQ(node.defaultBindableValue("transform.s.y"), 1);
    EXPECT_EQ(node.defaultBindableValue("transform.r.z"), 0);
    EXPECT_EQ(node.getBindableValue("opacity"), 0);
    node.beginFrameUpdate();
    EXPECT_FLOAT_EQ(node.getBindableValue("transform.s.x"), 1);
    EXPECT_FLOAT_EQ(node.getBindableValue("transform.t.x"), 0);

    // zSort does not dirty the transform: the cached world stays as it was.
    node.localTransform.translation = omath::vec3(4, 0, 0);
    // Fills the cache with x = 4, so that the next direct write goes unnoticed until something
    // marks the transform dirty.
    static_cast<void>(node.computeWorldTransform());
    node.localTransform.translation = omath::vec3(9, 0, 0);
    node.setBindableValue("zSort", 1);
    EXPECT_FLOAT_EQ(node.computeWorldTransform().translation.x(), 4);
    // Even an offset of 0 marks the transform dirty, which is what brings the 9 into the world
    // position.
    node.setBindableValue("transform.t.y", 0);
    EXPECT_FLOAT_EQ(node.computeWorldTransform().translation.x(), 9);
}

TEST(Node, BindableValueNamesAreMatchedWhole) {
    const Node node;
    for (const char* name : {"zSort", "transform.t.x", "transform.t.y", "transform.t.z", "transform.r.x",
                             "transform.r.y", "transform.r.z", "transform.s.x", "transform.s.y"}) {
        EXPECT_TRUE(node.hasBindableValue(name)) << name;
    }
    // Near misses of the accepted names: an axis that does not exist (scale has no z), a wrong
    // separator, other letter case, a name cut short or one character too long.
    for (const char* name : {"transform.s.z", "transform.t.w", "transform.q.x", "transform.tx.x",
                             "transform.t.", "transform.t.xx", "Transform.t.x", "transform_t.x",
                             "transformt..x", "zsort", "zSort ", "", "transform."}) {
        EXPECT_FALSE(node.hasBindableValue(name)) << name;
    }
}

TEST(Node, ScaleBindableValueForMirroring) {
    const Node node;
    struct Case {
        const char* name;
        int axis;
        float expected;
    };
    // A translation changes sign when its own axis is mirrored, and the x and y rotations when the
    // other axis is. An axis of -1 flips the x translation too, while depth and scale keep their
    // value.
    const Case cases[] = {{"transform.t.x", 1, 10}, {"transform.t.x", 0, -10}, {"transform.t.x", -1, -10},
                          {"zSort", 0, 10},         {"transform.r.z", 1, -10}, {"transform.r.x", 1, -10},
                          {"transform.r.x", 0, 10}, {"transform.t.y", 1, -10}, {"transform.r.y", 0, -10},
                          {"transform.s.x", 0, 10}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(node.scaleBindableValue(c.name, 10, c.axis, -1), c.expected)
            << c.name << " axis " << c.axis;
    }
}

TEST(Node, DisabledNodeRunsItsPreFilterButNotItsSubtree) {
    Node top;
    Node& disabled = Node::create<Node>(top);
    CountingNode& below = Node::create<CountingNode>(disabled);
    int preFilterRuns = 0;
    disabled.preProcessFilter = [&](auto, auto, const omath::mat4&) {
        ++preFilterRuns;
        return ombrel::FilterResult{};
    };
    // Switching off the parent is enough to hide the child, whose own flag is never touched.
    disabled.enabled = false;
    top.beginFrameUpdate();
    top.update();
    EXPECT_EQ(preFilterRuns, 1);
    EXPECT_EQ(below.updates, 0);
    EXPECT_FALSE(below.visibleInTree());
    // The count then reaches exactly 1: the skipped frame is not made up for.
    disabled.enabled = true;
    top.beginFrameUpdate();
    top.update();
    EXPECT_EQ(below.updates, 1);
}

TEST(Node, ReaderDefaultsSkipsUnknownTypesAndReportsKinds) {
    Node top;
    Node& node = Node::create<Node>(top);
    // The first two children have types no factory is registered for. The first has a known type
    // inside it, to show that its whole subtree goes with it and is not moved up.
    const auto doc = ombrel::json::Document::parse(R"({
        "uuid": 12, "enabled": false, "zsort": "+inf",
        "transform": {"trans": [1, 2], "scale": 3},
        "children": [
            {"type": "Drawable", "uuid": 1, "enabled": true, "zsort": 0,
             "children": [{"type": "Node", "uuid": 2, "enabled": true, "zsort": 0}]},
            {"type": "Foo", "uuid": 3},
            {"type": "Node", "uuid": 4, "name": "kept", "enabled": true, "zsort": 0}
        ]})");
    // The result is empty on success. A value of the wrong kind comes back in it, while a required
    // key that is absent is thrown as EmptyValueError.
    ASSERT_FALSE(node.deserialize(doc.root()).has_value());
    EXPECT_EQ(node.name, "Unnamed Node");
    EXPECT_EQ(node.uuid(), 12u);
    EXPECT_FALSE(node.enabled);
    // JSON has no literal for infinity, so it travels as a string.
    EXPECT_EQ(node.zSortRef(), std::numeric_limits<float>::infinity());
    // Two numbers fill x and y and leave z at 0, while a scale that is no array is passed over and
    // stays (1, 1).
    EXPECT_EQ(node.localTransform.translation, omath::vec3(1, 2, 0));
    EXPECT_EQ(node.localTransform.scale, omath::vec2(1, 1));
    ASSERT_EQ(node.childCount(), 1u);
    EXPECT_EQ(node.child(0).name, "kept");
    EXPECT_EQ(node.child(0).uuid(), 4u);

    Node other;
    const auto missing = ombrel::json::Document::parse(R"({"uuid": 1, "zsort": 0})");
    EXPECT_THROW(static_cast<void>(other.deserialize(missing.root())), ombrel::json::EmptyValueError);
    const auto wrong = ombrel::json::Document::parse(R"({"uuid": 1, "enabled": 1, "zsort": 0})");
    // The key is there but holds a number where a boolean belongs, so the problem is returned and
    // not thrown.
    EXPECT_TRUE(other.deserialize(wrong.root()).has_value());
    const auto untyped = ombrel::json::Document::parse(
        R"({"uuid": 1, "enabled": true, "zsort": 0, "children": [{"uuid": 2}]})");
    // A child with an unknown type is skipped, but one without a type stops the read.
    EXPECT_THROW(static_cast<void>(other.deserialize(untyped.root())), ombrel::json::EmptyValueError);
}

TEST(Node, WriterLeavesOutTmpNodes) {
    Node top;
    Node& node = Node::create<Node>(top);
    // Set by hand so that the expected text can be spelled out in full; the comparison also fixes
    // the order of the keys.
    node.setUuid(7);
    node.name = "n";
    node.setZSort(std::numeric_limits<float>::infinity());
    EXPECT_EQ(written(node),
              R"({"uuid":7,"name":"n","type":"Node","enabled":true,"zsort":"+inf",)"
              R"("transform":{"trans":[0,0,0],"rot":[0,0,0],"scale":[1,1]},"lockToRoot":false})");
    // Having a child at all brings in the "children" key, even if the list then comes out empty.
    Node::create<ombrel::TmpNode>(node);
    EXPECT_NE(written(node).find(R"("children":[])"), std::string::npos);
    Node& real = Node::create<Node>(node);
    real.setUuid(8);
    const std::string text = written(node);
    // The match starts at the bracket, so the real node is the first entry although the temporary
    // one precedes it in the tree.
    EXPECT_NE(text.find(R"("children":[{"uuid":8,)"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Tmp\""), std::string::npos);
}

TEST(NodeFactories, TmpIsCreatedAndReplacingKeepsTheCount) {
    Node top;
    Node& node = Node::create<Node>(top);
    const auto doc = ombrel::json::Document::parse(
        R"({"uuid": 1, "enabled": true, "zsort": 0,
            "children": [{"type": "Tmp", "uuid": 2, "enabled": true, "zsort": 0}]})");
    // The reader does create the type that the writer leaves out.
    ASSERT_FALSE(node.deserialize(doc.root()).has_value());
    ASSERT_EQ(node.childCount(), 1u);
    EXPECT_EQ(node.child(0).typeId(), "Tmp");
    const std::size_t count = ombrel::nodeFactoryCount();
    // The type is registered already, so this replaces its entry and adds none.
    ombrel::registerNodeType<ombrel::TmpNode>();
    EXPECT_EQ(ombrel::nodeFactoryCount(), count);
    EXPECT_EQ(ombrel::findNodeFactory("Drawable"), nullptr);
}

}  // namespace
