// A node of the widget tree: a named widget with a position relative to its
// parent and its children in insertion order. The tree does not own its
// widgets; a widget leaves its parent and releases its children when it is
// destroyed, so no widget is left pointing at a dead one. Depends on the
// logger and the engine's error type.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "omath/linalg.hpp"

namespace engine {

class Widget {
  public:
    explicit Widget(std::string name);
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // The path from the root: "root->panel->ok".
    virtual std::string toString() const;
    virtual Widget* parent() const { return parent_; }
    // Run by update after the children's updates.
    virtual void onUpdate() = 0;
    virtual void draw() = 0;
    // Leaves the current parent and joins the end of the new one's children
    // (none makes the widget a root), then updates the widget. Throws "Invalid
    // parent widget" when the current parent does not list it, and refuses a
    // new parent inside the widget's own subtree; both leave the tree as it was.
    virtual void setParent(Widget* newParent);
    // The children's updates in order, then the widget's own onUpdate.
    virtual void update();
    // (x, y, width, height) in pixels of the render target.
    virtual omath::vec4 bounds() const = 0;
    virtual omath::vec4i area() const = 0;

    // The place among the parent's children; -1 for a root, and -1 with a
    // warning when the parent does not list this widget.
    int indexInParent() const;
    omath::vec2 absolutePosition() const;
    const std::vector<Widget*>& children() const { return children_; }

    std::string name;
    // Offset from the parent's absolute position.
    omath::vec2 position{0, 0};

  protected:
    // For containers that reorder their children; they must not add or drop any.
    std::vector<Widget*>& reorderableChildren() { return children_; }

  private:
    Widget* parent_ = nullptr;
    std::vector<Widget*> children_;
};

// A widget prints as its text form, a missing one as "null".
std::ostream& operator<<(std::ostream& out, const Widget& widget);
std::ostream& operator<<(std::ostream& out, const Widget* widget);

}  // namespace engine
