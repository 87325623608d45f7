/*
 * Builds small widget trees and checks what setParent, update and destruction do to paths,
 * positions, child order and indexes. Each Probe writes its name into the fixture's journal when
 * it is updated, so the order of updates, or their absence, can be compared as a list of strings.
 * Tests clear the journal after setting up a tree because setParent itself causes updates. Refused
 * moves are followed by checks that the tree stayed as it was.
 */
#include "engine/ui/widget.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/error.hpp"
#include "platform/format.hpp"
#include "support/capture.hpp"

namespace {

using engine::Widget;
using omath::vec2;

// A widget that notes each of its updates in a shared journal.
class Probe : public Widget {
  public:
    // The journal is kept by reference and must outlive the probe.
    Probe(std::string probeName, std::vector<std::string>& journal, vec2 at = vec2(0, 0))
        : Widget(std::move(probeName)), journal_(journal) {
        position = at;
    }
    void onUpdate() override { journal_.push_back(name); }
    void draw() override {}
    omath::vec4 bounds() const override { return {0, 0, 0, 0}; }
    omath::vec4i area() const override { return {0, 0, 0, 0}; }

    // Breaks the tree the way a faulty container could: forgets a child.
    void forget(const Widget* child) { std::erase(reorderableChildren(), child); }

  private:
    std::vector<std::string>& journal_;
};

std::vector<std::string> names(const Widget& widget) {
    std::vector<std::string> result;
    for (const Widget* child : widget.children()) result.push_back(child->name);
    return result;
}

class WidgetTest : public testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the journal is there before the
    // first probe and until after the last one is gone.
    std::vector<std::string> journal;
    Probe root{"root", journal, vec2(1, 2)};
    Probe panel{"panel", journal, vec2(10, 20)};
    Probe ok{"ok", journal, vec2(100, 200.5f)};
};

TEST_F(WidgetTest, AWidgetIsKnownByItsPathAndPlacedBySummingThePositions) {
    panel.setParent(&root);
    ok.setParent(&panel);
    EXPECT_EQ(ok.toString(), "root->panel->ok");
    EXPECT_EQ(root.toString(), "root");
    // The sum runs over the whole chain: 1 + 10 + 100 = 111 and 2 + 20 + 200.5 = 222.5.
    EXPECT_EQ(ok.absolutePosition(), vec2(111, 222.5f));
    EXPECT_EQ(root.absolutePosition(), vec2(1, 2));
    EXPECT_EQ(ok.parent(), &panel);
    EXPECT_EQ(root.parent(), nullptr);
    // The pointer needs its type so that it is formatted as a widget. A null one prints as "null".
    const Widget* none = nullptr;
    EXPECT_EQ(platform::format("%s and %s", ok, none), "root->panel->ok and null");
}

TEST_F(WidgetTest, MovingAWidgetTakesItOutOfOneParentAndAppendsItToTheOther) {
    Probe first("first", journal);
    Probe last("last", journal);
    first.setParent(&root);
    ok.setParent(&root);
    last.setParent(&root);
    panel.setParent(&root);
    // At this point root lists first, ok, last, panel. Once ok leaves, the later children close
    // the gap and last moves from index 2 to 1.
    EXPECT_EQ(ok.indexInParent(), 1);

    Probe other("other", journal);
    Probe resident("resident", journal);
    resident.setParent(&other);
    ok.setParent(&other);
    EXPECT_EQ(names(root), (std::vector<std::string>{"first", "last", "panel"}));
    EXPECT_EQ(last.indexInParent(), 1);
    EXPECT_EQ(names(other), (std::vector<std::string>{"resident", "ok"}));
    EXPECT_EQ(ok.indexInParent(), 1);
    EXPECT_EQ(ok.toString(), "other->ok");

    // A null parent detaches the widget: its index becomes -1 and its absolute position is its own
    // position again.
    ok.setParent(nullptr);
    EXPECT_EQ(ok.parent(), nullptr);
    EXPECT_EQ(ok.indexInParent(), -1);
    EXPECT_EQ(names(other), (std::vector<std::string>{"resident"}));
    EXPECT_EQ(ok.absolutePosition(), vec2(100, 200.5f));
}

TEST_F(WidgetTest, UpdatesRunTheChildrenInOrderBeforeTheWidgetItself) {
    Probe second("second", journal);
    panel.setParent(&root);
    second.setParent(&root);
    ok.setParent(&panel);
    // Each setParent updated the widget it moved.
    EXPECT_EQ(journal, (std::vector<std::string>{"panel", "second", "ok"}));

    journal.clear();
    // The walk is depth first: ok comes before its parent panel, then second, and root closes the
    // list.
    root.update();
    EXPECT_EQ(journal, (std::vector<std::string>{"ok", "panel", "second", "root"}));

    journal.clear();
    // A move updates the moved widget and what hangs below it, but neither the old parent nor the
    // new one.
    panel.setParent(&second);
    EXPECT_EQ(journal, (std::vector<std::string>{"ok", "panel"}));
}

TEST_F(WidgetTest, AParentThatDoesNotListTheWidgetIsReportedAndRefused) {
    ok.setParent(&root);
    // From here the two sides disagree: ok still points to root, while root no longer lists ok.
    root.forget(&ok);
    journal.clear();
    const support::Captured logged = support::captureOutput([&] {
        EXPECT_EQ(ok.indexInParent(), -1);
        try {
            ok.setParent(&panel);
            ADD_FAILURE() << "no exception";
        } catch (const engine::EngineError& error) {
            EXPECT_STREQ(error.what(), "Invalid parent widget");
        }
    });
    const std::string warning = "[UI] warning: Widget root->ok could not find self in parent\n";
    // The warning appears twice because both calls inside the capture, indexInParent and
    // setParent, have to find ok in root.
    EXPECT_EQ(logged.out, warning + warning);
    EXPECT_EQ(logged.err, "");
    // The refusal comes before any change: ok keeps its parent, panel gains no child and nobody is
    // updated.
    EXPECT_EQ(ok.parent(), &root);
    EXPECT_TRUE(panel.children().empty());
    EXPECT_TRUE(journal.empty());
}

TEST_F(WidgetTest, AWidgetCannotGoUnderItselfOrItsDescendants) {
    panel.setParent(&root);
    ok.setParent(&panel);
    journal.clear();
    // Covers the widget itself, its child and its grandchild, so the check has to follow the whole
    // chain and not just one step.
    for (Widget* below :
         {static_cast<Widget*>(&root), static_cast<Widget*>(&panel), static_cast<Widget*>(&ok)}) {
        SCOPED_TRACE(below->name);
        try {
            root.setParent(below);
            ADD_FAILURE() << "no exception";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Widget root cannot be placed under itself or its descendant " + below->toString());
        }
    }
    EXPECT_EQ(root.parent(), nullptr);
    EXPECT_EQ(names(root), std::vector<std::string>{"panel"});
    EXPECT_TRUE(journal.empty());
}

TEST_F(WidgetTest, ADestroyedWidgetLeavesItsParentAndFreesItsChildren) {
    panel.setParent(&root);
    // Held by a pointer so that it can be destroyed in the middle of the test, while it has both a
    // parent and a child.
    auto middle = std::make_unique<Probe>("middle", journal, vec2(1000, 1000));
    middle->setParent(&root);
    ok.setParent(middle.get());
    middle.reset();
    EXPECT_EQ(names(root), std::vector<std::string>{"panel"});
    EXPECT_EQ(ok.parent(), nullptr);
    EXPECT_EQ(ok.toString(), "ok");
    // The 1000, 1000 of the destroyed parent no longer counts, so ok must not be left with a
    // pointer to it.
    EXPECT_EQ(ok.absolutePosition(), vec2(100, 200.5f));
}

}  // namespace
