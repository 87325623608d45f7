/*
 * Keeps the links of the widget tree in step and walks them: paths and absolute positions recurse
 * up to the root, updates recurse down to the leaves. A link is recorded twice, in the child's
 * parent_ and in the parent's children_, so setParent and the destructor change both sides.
 */
#include "engine/ui/widget.hpp"

#include <algorithm>
#include <utility>

#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "engine/ui.hpp"
#include "platform/format.hpp"

namespace engine {

Widget::Widget(std::string widgetName) : name(std::move(widgetName)) {}

Widget::~Widget() {
    // The children become roots without an update call. They keep their position values, which
    // from then on are absolute.
    for (Widget* child : children_) {
        if (child->parent_ == this) child->parent_ = nullptr;
    }
    if (parent_ != nullptr) std::erase(parent_->children_, this);
}

std::string Widget::toString() const {
    if (parent_ == nullptr) return name;
    return platform::format("%s->%s", parent_->toString(), name);
}

int Widget::indexInParent() const {
    if (parent_ == nullptr) return -1;
    const auto found = std::find(parent_->children_.begin(), parent_->children_.end(), this);
    if (found == parent_->children_.end()) {
        logger().warning(UI::logTag, "Widget %s could not find self in parent", *this);
        return -1;
    }
    return static_cast<int>(found - parent_->children_.begin());
}

void Widget::setParent(Widget* newParent) {
    // A widget under itself would make every walk up or down the tree endless.
    for (const Widget* above = newParent; above != nullptr; above = above->parent_) {
        // The walk starts at newParent itself, so a widget given as its own parent is refused too.
        if (above == this) {
            throw EngineError(platform::format("Widget %s cannot be placed under itself or its descendant %s",
                                               *this, newParent));
        }
    }
    if (parent_ != nullptr) {
        // indexInParent reads parent_, so the old link must be found and erased before parent_ is
        // overwritten. Passing the current parent again moves the widget to the end of its
        // siblings.
        const int index = indexInParent();
        if (index == -1) throw EngineError("Invalid parent widget");
        parent_->children_.erase(parent_->children_.begin() + index);
    }
    parent_ = newParent;
    if (newParent != nullptr) newParent->children_.push_back(this);
    update();
}

void Widget::update() {
    // An onUpdate must not add a widget to this list or take one out of it, for instance by
    // calling setParent on a sibling: that invalidates the iterators of this loop.
    for (Widget* child : children_) child->update();
    onUpdate();
}

omath::vec2 Widget::absolutePosition() const {
    if (parent_ == nullptr) return position;
    // A child at (5, 5) under a root at (10, 20) is at (15, 25).
    return parent_->absolutePosition() + position;
}

std::ostream& operator<<(std::ostream& out, const Widget& widget) { return out << widget.toString(); }

std::ostream& operator<<(std::ostream& out, const Widget* widget) {
    if (widget == nullptr) return out << "null";
    return out << *widget;
}

}  // namespace engine
