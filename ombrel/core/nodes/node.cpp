/*
 * Maintains a tree of nodes, resets and updates it each frame, and works out where each node lies.
 * beginFrameUpdate returns the offsets to neutral and marks transforms dirty, so it has to come
 * before bindings add their values through setBindableValue; update then runs a node's pre hook,
 * its children, and its post hook. World transforms are computed on demand from the parents'
 * results and stay cached until markTransformDirty. Link changes go through insertInto and unlink,
 * which raise a counter shared by all threads; puppet() compares it with its stored stamp to reuse
 * its last answer. Moves test for refusal before they unlink anything.
 */
#include "ombrel/core/nodes/node.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "ombrel/core/debugdraw.hpp"
#include "ombrel/core/nodes/common.hpp"
#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/core/nodes/factory.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/core/uuid.hpp"

namespace ombrel {

namespace {

enum class Bindable { none, zSort, tx, ty, tz, rx, ry, rz, sx, sy };

// "zSort" and "transform.K.A" (K one of t, r, s; A one of x, y, z, and no z
// for s). Every value binding asks this every frame: the letters are looked
// at, not the names compared one after another.
Bindable bindable(std::string_view name) {
    constexpr std::string_view prefix = "transform.";
    // A transform name has 10 + 3 characters: in "transform.t.x", name[10] is 't', name[11] the
    // dot and name[12] 'x'. The length is tested first, which keeps the indexing here and below in
    // range for short or empty names.
    if (name.size() != prefix.size() + 3 || name[prefix.size() + 1] != '.' || !name.starts_with(prefix)) {
        return name == "zSort" ? Bindable::zSort : Bindable::none;
    }
    constexpr Bindable none = Bindable::none;
    struct Kind {
        char letter;
        Bindable x, y, z;
    };
    // Scale has two components, so its z entry is none and "transform.s.z" counts as an unknown
    // name.
    static constexpr Kind kinds[] = {{'t', Bindable::tx, Bindable::ty, Bindable::tz},
                                     {'r', Bindable::rx, Bindable::ry, Bindable::rz},
                                     {'s', Bindable::sx, Bindable::sy, none}};
    for (const Kind& kind : kinds) {
        if (kind.letter != name[prefix.size()]) continue;
        switch (name[prefix.size() + 2]) {
            case 'x': return kind.x;
            case 'y': return kind.y;
            case 'z': return kind.z;
            default: return none;
        }
    }
    return none;
}

omath::vec3 translationOf(const omath::mat4& m) { return omath::vec3(m(0, 3), m(1, 3), m(2, 3)); }

// Null means that no puppet is deferring marks on this thread, so setBindableValue marks nodes
// itself.
const Puppet*& markingPuppet() noexcept {
    thread_local const Puppet* puppet = nullptr;
    return puppet;
}

struct TransformCounts {
    std::uint64_t frameStartMarks = 0;
    std::uint64_t computed = 0;
};

thread_local TransformCounts transformCounts;

std::atomic<std::uint64_t> nodeDeaths{0};

// Changes of any tree's links or of a top node's puppet, in every thread;
// starts at 1 so that no node has found its puppet at the start.
std::atomic<std::uint64_t> treeChanges{1};

// Relaxed order is enough for a change signal, but it publishes nothing about the links
// themselves: it does not make one tree usable from two threads at once.
void countTreeChange() noexcept { treeChanges.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

Node::~Node() {
    if (lifetime_) {
        // Expired before it is counted: a reference that sees the new count
        // finds the node gone.
        lifetime_.reset();
        nodeDeaths.fetch_add(1, std::memory_order_relaxed);
    }
    // A number set through setUuid, such as one read from a file, was not drawn by this node and
    // is not released here.
    if (uuidDrawn_) releaseUuid(uuid_);
}

void Node::setUuid(std::uint32_t uuid) noexcept {
    // The comparison keeps a number the node goes on using from being returned to the pool.
    if (uuidDrawn_ && uuid != uuid_) releaseUuid(uuid_);
    uuidDrawn_ = false;
    uuid_ = uuid;
}

std::uint32_t Node::drawUuid() { return createUuid(); }

Node& Node::initWithUuid(std::unique_ptr<Node> node, std::uint32_t uuid, Node& parent) {
    Node& ref = insertInto(std::move(node), parent, append);
    // Written straight to the field, which leaves uuidDrawn_ as it was; create sets that flag
    // afterwards for a number it drew.
    ref.uuid_ = uuid;
    return ref;
}

Puppet* Node::puppet() const noexcept {
    // Loaded before the walk: a change counted meanwhile leaves an older stamp behind, so the next
    // call walks again. Since the count covers all trees, a change in one makes nodes of the
    // others look once more too.
    const std::uint64_t changes = treeChanges.load(std::memory_order_relaxed);
    if (puppetFoundAt_ != changes) {
        const Node* top = this;
        while (top->parent_ != nullptr) top = top->parent_;
        puppetFound_ = top->puppetRef_;
        puppetFoundAt_ = changes;
    }
    return puppetFound_;
}

void Node::setPuppetRef(Puppet* puppet) noexcept {
    puppetRef_ = puppet;
    countTreeChange();
}

Node& Node::insertInto(std::unique_ptr<Node> node, Node& parent, std::size_t index) {
    if (node->parent_ != nullptr) throw Error("A node with a parent is inserted as new");
    Node& ref = *node;
    ref.refuseOwnSubtree(parent);
    ref.parent_ = &parent;
    countTreeChange();
    auto& siblings = parent.children_;
    // With three siblings, index 1 inserts before the second, while index 7 or append becomes 3,
    // the end.
    const std::size_t at = std::min(index, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
    // Told only once the node is in the list, so that a scan started from here finds it.
    if (Puppet* owner = parent.puppet()) owner->nodeInserted();
    return ref;
}

std::unique_ptr<Node> Node::detach() {
    if (parent_ == nullptr) return nullptr;
    // The puppet and the parent are noted before unlink clears parent_. The composites above and
    // the puppet are told after it, when the subtree can no longer be reached from them.
    Puppet* owner = parent_->puppet();
    refuseLeaving(owner);
    Node* formerParent = parent_;
    std::unique_ptr<Node> self = unlink();
    clearFilters(*this);
    for (Node* above = formerParent; above != nullptr; above = above->parent_) above->collectSubParts();
    if (owner != nullptr) owner->nodeRemoved();
    return self;
}

void Node::refuseOwnSubtree(const Node& parent) const {
    // Climbs from the new parent to the top, so the cost is the depth of the tree and not the size
    // of the moved subtree. Meeting this node on the way means the link would close a cycle.
    for (const Node* n = &parent; n != nullptr; n = n->parent_) {
        if (n == this) {
            throw Error(
                platform::format("Node \"%s\" cannot be inserted into itself or its own subtree", name));
        }
    }
}

void Node::refuseMove(const Node& parent) const {
    if (parent_ == nullptr) {
        throw Error(
            platform::format("Node \"%s\" has no parent; insert it with its owner's unique_ptr", name));
    }
    refuseOwnSubtree(parent);
    const Puppet* formerPuppet = parent_->puppet();
    // A move within one puppet skips the root test, as nothing leaves the puppet then.
    if (formerPuppet != parent.puppet()) refuseLeaving(formerPuppet);
}

void Node::refuseLeaving(const Puppet* owner) const {
    if (owner != nullptr && &owner->root() == this) {
        throw Error(platform::format("\"%s\" is the root of its puppet and cannot be taken out of it", name));
    }
}

std::weak_ptr<const void> Node::lifetime() const {
    // The bool's value is not used, only the pointer's expiry. Nodes nobody asked about allocate
    // nothing, and their destruction does not raise the death count. The first call writes a
    // mutable member, so it must not run on two threads at once.
    if (!lifetime_) lifetime_ = std::make_shared<const bool>(true);
    return lifetime_;
}

const void* liveNode(const void* node, const std::weak_ptr<const void>& alive) noexcept {
    return alive.expired() ? nullptr : node;
}

std::uint64_t referencedNodeDeaths() noexcept { return nodeDeaths.load(std::memory_order_relaxed); }

std::unique_ptr<Node> Node::unlink() {
    auto& siblings = parent_->children_;
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [this](const std::unique_ptr<Node>& c) { return c.get() == this; });
    // Relies on two invariants: parent_ is set, and the parent's list holds this node. Ownership
    // is moved out before the erase, which would otherwise destroy the node.
    std::unique_ptr<Node> self = std::move(*it);
    siblings.erase(it);
    parent_ = nullptr;
    countTreeChange();
    return self;
}

void Node::insertInto(Node& parent, std::size_t index) {
    // Has to come before unlink: from there on the node is held by a temporary unique_ptr, and a
    // refusal thrown by the other insertInto would destroy it with its subtree.
    refuseMove(parent);
    Node* formerParent = parent_;
    Puppet* formerPuppet = formerParent->puppet();
    // The index counts the siblings left after unlink. Moving A within [A, B, C] to index 1 gives
    // [B, A, C], and to index 2 gives [B, C, A].
    insertInto(unlink(), parent, index);
    for (Node* above = formerParent; above != nullptr; above = above->parent_) above->collectSubParts();
    // A move into another tree is a removal for the puppet left behind.
    if (formerPuppet != nullptr && formerPuppet != parent.puppet()) formerPuppet->nodeRemoved();
}

Node& Node::topAncestor() {
    Node* top = this;
    while (top->parent_ != nullptr) top = top->parent_;
    return *top;
}

void Node::serializeSelf(json::Writer& writer, bool recursive) const {
    writer.key("uuid").uint(uuid());
    writer.key("name").string(name);
    writer.key("type").string(typeId());
    writer.key("enabled").boolean(enabled);
    writer.key("zsort").number(zsort_, json::FloatStyle::signedInfinity);
    writer.key("transform");
    writeTransform(localTransform, writer);
    writer.key("lockToRoot").boolean(lockToRoot_);
    if (recursive && !children_.empty()) writeChildren(writer);
}

void Node::writeChildren(json::Writer& writer) const {
    writer.key("children").beginArray();
    for (const auto& child : children_) {
        // Leaves out the whole subtree below such a node as well. If all children are of this
        // type, an empty array is written.
        if (child->typeId() == TmpNode::typeName) continue;
        writer.beginObject();
        child->serialize(writer);
        writer.endObject();
    }
    writer.endArray();
}

json::Status Node::deserialize(json::Value value) {
    // Read into a local so that setUuid still sees the old number and can release it if this node
    // drew it.
    std::uint32_t fileUuid = uuid_;
    if (auto status = json::readMember(value, "uuid", fileUuid)) return status;
    setUuid(fileUuid);
    if (auto status = json::readOptional(value, "name", name)) return status;
    if (auto status = json::readMember(value, "enabled", enabled)) return status;
    if (auto status = json::readMember(value, "zsort", zsort_)) return status;
    readTransform(value.member("transform"), localTransform);
    if (auto status = json::readOptional(value, "lockToRoot", lockToRoot_)) return status;
    for (const json::Value element : value.elements("children")) {
        const json::MemberIndex members(element);
        std::string type;
        if (auto status = json::readMember(members.value(), "type", type)) return status;
        const NodeFactory* factory = findNodeFactory(type);
        // An unknown type is skipped together with everything below it, and reading goes on with
        // the next element.
        if (factory == nullptr) continue;
        Node& child = (*factory)(*this);
        // An error in a child ends the reading at once; members and children read before it stay
        // as they are.
        if (auto status = child.deserialize(members.value())) return status;
    }
    return std::nullopt;
}

// Presents the node to the hook as a mesh of one vertex: its local translation, with its offset as
// the deformation. With translation (10, 5) and an offset replaced by (2, -1), the node ends up at
// (12, 4) in its parent's space. The z offset is kept.
void Node::runNodeFilter(bool& done, const FilterHook& hook, bool post) {
    if (done) return;
    // Set before the hook is looked at, so each of the two filters runs at most once until
    // beginOwnFrame clears its flag.
    done = true;
    if (!hook) return;
    matrixOverride.reset();
    const omath::mat4 parentMatrix =
        parent_ != nullptr ? parent_->computeWorldTransform().matrix : omath::mat4Identity();
    const omath::vec2 position(localTransform.translation.x(), localTransform.translation.y());
    omath::vec2 offset(offsetTransform.translation.x(), offsetTransform.translation.y());
    if (!hook(std::span(&position, 1), std::span(&offset, 1), parentMatrix).replaced) return;
    offsetTransform.translation = omath::vec3(offset.x(), offset.y(), offsetTransform.translation.z());
    // The new offset moves the descendants too, so their cached transforms must go; the post pass
    // then computes the new matrix and pins it for worldMatrix.
    markTransformDirty();
    if (post) matrixOverride = computeWorldTransform().matrix;
}

void Node::runPreFilter() { runNodeFilter(preProcessed, preProcessFilter, false); }

void Node::runPostFilter() { runNodeFilter(postProcessed, postProcessFilter, true); }

bool Node::visibleInTree() const {
    for (const Node* n = parent_; n != nullptr; n = n->parent_) {
        if (!n->enabled) return false;
    }
    return enabled;
}

float Node::parentZSort() const { return parent_ != nullptr ? parent_->zSort() : 0.0f; }

// Leaves out this node's own offset only. With a parent of value 1 and offset 0.5 at the top, and
// a node of value 2 and offset 0.25, this gives 3.5 and zSort 3.75.
float Node::zSortNoOffset() const { return parentZSort() + zsort_; }

float Node::zSort() const { return parentZSort() + zsort_ + zSortOffset; }

// Converts the translation and leaves rotation and scale alone. Below an unrotated, unscaled
// parent at x = 100, a local x of 5 becomes 105 when locked and 5 again when unlocked.
void Node::setLockToRoot(bool value) {
    if (value == lockToRoot_) return;
    if (value) {
        localTransform.translation = worldTransform().translation;
    } else if (parent_ != nullptr) {
        localTransform.translation = localTransform.translation - parent_->worldTransform().translation;
    }
    lockToRoot_ = value;
}

Transform Node::localTransformWithOffset() {
    localTransform.update();
    offsetTransform.update();
    // Translation and rotation offsets add and scale offsets multiply, so the frame's reset values
    // of 0, 0 and 1 change nothing.
    Transform t(localTransform.translation + offsetTransform.translation,
                localTransform.rotation + offsetTransform.rotation,
                localTransform.scale * offsetTransform.scale);
    t.update();
    return t;
}

Transform Node::computeWorldTransform() {
    if (!transformDirty_) return cachedWorldTransform_;
    const Transform local = localTransformWithOffset();
    Transform world = local;
    // A locked node skips all its ancestors and combines with the root's plain local transform,
    // without the root's offsets. If no puppet is found, its local transform stands alone.
    if (lockToRoot_) {
        Puppet* owner = parent_ != nullptr ? parent_->puppet() : puppetRef_;
        if (owner != nullptr) {
            // The root's matrix may not have been built yet this frame.
            Transform& rootLocal = owner->root().localTransform;
            rootLocal.update();
            world = local.combine(rootLocal);
        }
    } else if (parent_ != nullptr) {
        world = local.combine(parent_->computeWorldTransform());
    }
    cachedWorldTransform_ = world;
    transformDirty_ = false;
    ++transformCounts.computed;
    return cachedWorldTransform_;
}

Transform Node::worldTransform() {
    localTransform.update();
    if (parent_ == nullptr) return localTransform;
    // Only this node's own offset and lock are ignored: the parent's part comes from
    // computeWorldTransform, so the ancestors' offsets and locks do count.
    return localTransform.combine(parent_->computeWorldTransform());
}

void Node::setRelativeToMatrix(const omath::mat4& matrix) {
    const omath::mat4 world = worldTransform().matrix;
    // Expresses the world position in the space of the given matrix: world x = 30 against a matrix
    // that only shifts by 10 gives a local x of 20. Rotation and scale are not adjusted.
    localTransform.translation = translationOf(omath::mat4Inverse(matrix) * world);
    localTransform.update();
}

void Node::setRelativeToNode(Node& target) {
    setRelativeToMatrix(target.worldTransform().matrix);
    // Keeps the draw order across a move: a sum of 5 under a target whose sum is 3 leaves an own
    // value of 2.
    setZSort(zSortNoOffset() - target.zSortNoOffset());
}

omath::mat4 Node::worldMatrix() {
    if (matrixOverride) return *matrixOverride;
    return computeWorldTransform().matrix;
}

omath::vec4 Node::worldRect() {
    const omath::vec3 t = computeWorldTransform().translation;
    // Minimum x and y, then maximum x and y: a plain node is a rectangle of no size at its
    // position.
    return omath::vec4(t.x(), t.y(), t.x(), t.y());
}

// A plain node's own position counts as well: one at (0, 0) over a drawable with bounds (10, 10,
// 20, 20) yields (0, 0, 20, 20).
omath::vec4 Node::combinedBounds() {
    omath::vec4 bounds = worldRect();
    if (const auto* drawable = dynamic_cast<const Drawable*>(this)) bounds = drawable->bounds;
    for (const auto& child : children_) {
        const omath::vec4 b = child->combinedBounds();
        if (b.x() < bounds.x()) bounds.x() = b.x();
        if (b.y() < bounds.y()) bounds.y() = b.y();
        if (b.z() > bounds.z()) bounds.z() = b.z();
        if (b.w() > bounds.w()) bounds.w() = b.w();
    }
    return bounds;
}

bool Node::hasBindableValue(std::string_view name_) const { return bindable(name_) != Bindable::none; }

// Gives the neutral value for each name, matching what beginOwnFrame sets; NaN marks an unknown
// name.
float Node::defaultBindableValue(std::string_view name_) const {
    switch (bindable(name_)) {
        case Bindable::none: return std::numeric_limits<float>::quiet_NaN();
        case Bindable::sx:
        case Bindable::sy: return 1.0f;
        default: return 0.0f;
    }
}

// Accumulates, so that several bindings can drive one value: 3 and then 4 on "transform.t.x" give
// 7, while 2 and then 0.5 on "transform.s.x" give 1. The z-sort returns early because no transform
// depends on it.
bool Node::setBindableValue(std::string_view name_, float value) {
    Transform& o = offsetTransform;
    switch (bindable(name_)) {
        case Bindable::none: return false;
        case Bindable::zSort: zSortOffset += value; return true;
        case Bindable::tx: o.translation.x() += value; break;
        case Bindable::ty: o.translation.y() += value; break;
        case Bindable::tz: o.translation.z() += value; break;
        case Bindable::rx: o.rotation.x() += value; break;
        case Bindable::ry: o.rotation.y() += value; break;
        case Bindable::rz: o.rotation.z() += value; break;
        case Bindable::sx: o.scale.x() *= value; break;
        case Bindable::sy: o.scale.y() *= value; break;
    }
    const Puppet* marking = markingPuppet();
    // A node outside the deferring puppet's tree is still marked here, since that puppet's own
    // marking would not reach it.
    if (marking == nullptr || puppet() != marking) markTransformDirty();
    return true;
}

float Node::scaleBindableValue(std::string_view name_, float value, int axis, float scale) const {
    if (axis == -1) return value * scale;
    const Bindable b = bindable(name_);
    // The sign of scale counts for rz on either axis, for tx and ry on axis 0, and for ty and rx
    // on axis 1. On axis 0 a value of 10 with scale -0.5 gives -5 for tx but 5 for ty. Axis -1
    // keeps the sign for every name.
    const bool signCounts = b == Bindable::rz || (axis == 1 && (b == Bindable::rx || b == Bindable::ty)) ||
                            (axis == 0 && (b == Bindable::ry || b == Bindable::tx));
    return signCounts ? value * scale : value * std::fabs(scale);
}

float Node::getBindableValue(std::string_view name_) const {
    const Transform& o = offsetTransform;
    switch (bindable(name_)) {
        case Bindable::none: return 0.0f;
        case Bindable::zSort: return zSortOffset;
        case Bindable::tx: return o.translation.x();
        case Bindable::ty: return o.translation.y();
        case Bindable::tz: return o.translation.z();
        case Bindable::rx: return o.rotation.x();
        case Bindable::ry: return o.rotation.y();
        case Bindable::rz: return o.rotation.z();
        case Bindable::sx: return o.scale.x();
        case Bindable::sy: return o.scale.y();
    }
    return 0.0f;
}

void Node::draw() {
    if (!visibleInTree()) return;
    for (const auto& child : children_) child->draw();
}

void Node::drawOrientation() {
    // Point 0 is the shared origin and point n the tip of axis n, drawn in colors[n - 1]. These
    // are local coordinates, so worldMatrix is passed along; drawBounds has world coordinates
    // already and needs the view alone.
    const omath::vec3 axes[] = {{0, 0, 0}, {32, 0, 0}, {0, -32, 0}, {0, 0, -32}};
    const omath::vec4 colors[] = {{1, 0, 0, 0.7f}, {0, 1, 0, 0.7f}, {0, 0, 1, 0.7f}};
    const omath::mat4 mvp = sceneDrawMatrix(*this, worldMatrix());
    for (std::uint16_t axis = 1; axis <= 3; ++axis) {
        const std::uint16_t line[] = {0, axis};
        drawDebugLines(axes, line, mvp, colors[axis - 1], 4);
    }
}

void Node::drawBounds() {
    drawDebugRect(combinedBounds(), sceneViewMatrix(*this), omath::vec4(0.5f, 0.5f, 0.5f, 1), 3);
}

void Node::rebuildAfterLoad() {
    // A rebuild step may reshape the tree; walk what it was before.
    std::vector<Node*> snapshot;
    // Children added during the walk are not visited. The pointers own nothing, so a rebuild step
    // must not destroy a sibling that is still waiting for its turn.
    snapshot.reserve(children_.size());
    for (const auto& child : children_) snapshot.push_back(child.get());
    for (Node* child : snapshot) child->rebuildAfterLoad();
}

void Node::linkAfterLoad() {
    for (const auto& child : children_) child->linkAfterLoad();
}

void Node::beginFrameUpdate() {
    beginOwnFrame();
    for (const auto& child : children_) child->beginFrameUpdate();
}

void Node::beginOwnFrame() {
    preProcessed = false;
    postProcessed = false;
    // Early: the puppet marks its tree after the parameters anyway, and can
    // leave that out when nothing has computed a transform in between.
    transformDirty_ = true;
    ++transformCounts.frameStartMarks;
    // Bindings add to or multiply what is here, so without this reset their values would pile up
    // from frame to frame.
    zSortOffset = 0;
    offsetTransform.translation = omath::vec3(0, 0, 0);
    offsetTransform.rotation = omath::vec3(0, 0, 0);
    offsetTransform.scale = omath::vec2(1, 1);
}

void Node::update() {
    runPreFilter();
    // The pre hook runs even on a disabled node; its children and its post hook are skipped.
    if (!enabled) return;
    for (const auto& child : children_) child->update();
    runPostFilter();
}

void Node::deferTransformMarks(const Puppet* puppet) noexcept { markingPuppet() = puppet; }

std::uint64_t Node::frameStartMarks() noexcept { return transformCounts.frameStartMarks; }

std::uint64_t Node::worldTransformsComputed() noexcept { return transformCounts.computed; }

void Node::markTransformDirty() {
    transformDirty_ = true;
    // Descends even if this node is dirty already: a locked descendant can have computed its
    // transform from the root while the nodes between stayed dirty, and stopping early would leave
    // its cache stale.
    for (const auto& child : children_) child->markTransformDirty();
}

bool Node::canReparentTo(const Node* target) const {
    for (const Node* n = target; n != nullptr; n = n->parent_) {
        // Compares uuids, not addresses, so a different node with an equal uuid refuses the move
        // too. A null target is accepted.
        if (n->uuid() == uuid()) return false;
    }
    return true;
}

void Node::reparent(Node& target, std::size_t index) {
    // A refused move changes nothing: every refusal comes before the first change.
    if (parent_ == nullptr) {
        throw Error(platform::format("Node \"%s\" has no parent to be moved from", name));
    }
    refuseMove(target);
    clearFilters(*this);
    // Must come before insertInto, because it reads the world position and z-sort through the old
    // parent.
    setRelativeToNode(target);
    insertInto(target, index);
    Node* below = this;
    for (Node* ancestor = &target; ancestor != nullptr; ancestor = ancestor->parent_) {
        // Each ancestor is handed its own child on the path: for a target T under P, T gets this
        // node and P gets T.
        ancestor->setupChild(*below);
        below = ancestor;
    }
}

void Node::setDrawMatrix(const omath::mat4* matrix) {
    // The pointer is kept, not the matrix, so the caller's matrix has to outlive its use here. A
    // child that is not a Drawable is skipped together with its subtree.
    drawMatrix_ = matrix;
    for (const auto& child : children_) {
        if (dynamic_cast<Drawable*>(child.get()) != nullptr) child->setDrawMatrix(matrix);
    }
}

void Node::clearFilters(Node& node) {
    node.preProcessFilter = nullptr;
    node.postProcessFilter = nullptr;
    // The group's matrix a filter left would otherwise outlive it.
    node.matrixOverride.reset();
    // The hooks below a mesh group are the ones it installed itself, so they stay in place when
    // the group is moved.
    if (node.typeId() == "MeshGroup") return;
    for (const auto& child : node.children_) clearFilters(*child);
}

}  // namespace ombrel
