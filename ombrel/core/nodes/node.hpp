// The node tree of a puppet: Node, the base of everything in the tree (links,
// uuid, name, z-sort, transforms, per-frame offsets, filter hooks, the JSON
// form common to every node type), and TmpNode, a node the writer leaves out.
// Depends on omath, the transform record and the JSON layer.
//
// Ownership: a parent owns its children. A node without a parent is owned by
// whoever holds its unique_ptr (the puppet holds its invisible top node).
// Every insertion under a node of a puppet makes the puppet rescan its tree,
// except while the puppet reads a file (it scans once when linking).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/fmt/json.hpp"
#include "ombrel/math/transform.hpp"

namespace ombrel {

class Puppet;

// What a filter hook reports: whether it replaced the deformation offsets it
// was handed (written over them, one per vertex, so that no frame makes a new
// list), and a replacement draw matrix (none for none).
struct FilterResult {
    bool replaced = false;
    std::optional<omath::mat4> matrix;
};

// Installed by mesh groups on their descendants: takes vertex positions, their
// deformation offsets (same length, replaced in place) and a world matrix.
using FilterHook = std::function<FilterResult(std::span<const omath::vec2> vertices,
                                              std::span<omath::vec2> deformation, const omath::mat4& matrix)>;

// How the puppet's scan of its tree treats a node: parts and composites not
// inside a composite are what the puppet draws.
enum class SceneRole { none, part, composite };

class Node {
  public:
    static constexpr std::string_view typeName = "Node";
    // Index for insertInto that appends.
    static constexpr std::size_t append = std::numeric_limits<std::size_t>::max();

    // The class defaults: uuid 0, no parent, named "Unnamed Node".
    Node() = default;
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // A new T under `parent`, appended, with a freshly drawn uuid that is
    // stored only after the insertion (during the insertion's rescan the node
    // still has uuid 0, as every factory does it).
    template <class T, class... Args>
    static T& create(Node& parent, Args&&... args) {
        auto node = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *node;
        initWithUuid(std::move(node), drawUuid(), parent);
        ref.uuidDrawn_ = true;
        return ref;
    }
    // Appends `node` to `parent`, then gives it `uuid`.
    static Node& initWithUuid(std::unique_ptr<Node> node, std::uint32_t uuid, Node& parent);

    // Tree links.
    Node* parent() const noexcept { return parent_; }
    std::span<const std::unique_ptr<Node>> children() const noexcept { return children_; }
    std::size_t childCount() const noexcept { return children_.size(); }
    Node& child(std::size_t index) const { return *children_.at(index); }
    // The puppet link of the node at the top of this node's tree.
    Puppet* puppet() const noexcept;
    Puppet* puppetRef() const noexcept { return puppetRef_; }
    void setPuppetRef(Puppet* puppet) noexcept;

    // Moves this node (which has a parent) under `parent` at `index`: 0 is
    // first, `append` or any index at or past the end appends. Raises when
    // `parent` is this node or one of its descendants.
    void insertInto(Node& parent, std::size_t index);
    // The same for a node that has no parent yet.
    static Node& insertInto(std::unique_ptr<Node> node, Node& parent, std::size_t index);
    // Takes the node out of its parent; the caller owns it then. The puppet
    // it leaves scans its tree again and the composites above it gather
    // their parts again, so nothing there reaches the subtree any more; the
    // subtree no longer follows a mesh group. A puppet's root stays.
    std::unique_ptr<Node> detach();
    // Expires when the node is destroyed (made at the first call).
    std::weak_ptr<const void> lifetime() const;

    virtual std::string toString() const { return name; }
    virtual Node& topAncestor();
    // The node's members (without braces); children too when `recursive`.
    virtual void serializeSelf(json::Writer& writer, bool recursive) const;
    virtual void serialize(json::Writer& writer) const { serializeSelf(writer, true); }
    virtual void serializePartial(json::Writer& writer, bool recursive) const {
        serializeSelf(writer, recursive);
    }
    // Reads the node's members; a missing required member raises, a value of
    // the wrong kind is returned.
    virtual json::Status deserialize(json::Value value);

    virtual void runPreFilter();
    virtual void runPostFilter();
    // False when an ancestor is disabled, else `enabled`.
    virtual bool visibleInTree() const;
    virtual std::uint32_t uuid() const noexcept { return uuid_; }
    // A uuid this node drew itself goes back to the pool when replaced.
    void setUuid(std::uint32_t uuid) noexcept;
    // Marks the uuid as drawn by this node (released when replaced or destroyed).
    void ownDrawnUuid() noexcept { uuidDrawn_ = true; }
    virtual std::string_view typeId() const noexcept { return typeName; }
    virtual SceneRole sceneRole() const noexcept { return SceneRole::none; }
    // Composites rebuild their own part lists when the puppet scans them.
    virtual void collectSubParts() {}

    // z-sort: the draw key adds up every ancestor's value and offset.
    virtual float& zSortRef() noexcept { return zsort_; }
    virtual float parentZSort() const;
    virtual float zSortNoOffset() const;
    virtual float zSort() const;
    virtual void setZSort(float value) { zsort_ = value; }

    bool lockToRoot() const noexcept { return lockToRoot_; }
    virtual bool& lockToRootRef() noexcept { return lockToRoot_; }
    // Switches locking to the root keeping the world position.
    virtual void setLockToRoot(bool value);

    virtual Transform localTransformWithOffset();
    // The world transform without offsets and without lockToRoot, not cached.
    virtual Transform worldTransform();
    // The world transform with offsets and lockToRoot, cached until the next
    // markTransformDirty.
    Transform computeWorldTransform();
    virtual void setRelativeToNode(Node& target);
    virtual void setRelativeToMatrix(const omath::mat4& matrix);
    virtual omath::mat4 worldMatrix();
    virtual omath::vec4 worldRect();
    // The node's rect (a drawable's bounds) widened by every descendant's.
    omath::vec4 combinedBounds();

    // Per-frame offsets written by parameter bindings.
    virtual bool hasBindableValue(std::string_view name) const;
    virtual float defaultBindableValue(std::string_view name) const;
    virtual bool setBindableValue(std::string_view name, float value);
    virtual float scaleBindableValue(std::string_view name, float value, int axis, float scale) const;
    virtual float getBindableValue(std::string_view name) const;

    virtual void draw();
    virtual void drawSelf() {}
    // Debug views, drawn inside a scene over the puppet: the node's x, y and
    // z axes (red, green, blue, 32 units each); the rectangle of its
    // combinedBounds in grey.
    virtual void drawOrientation();
    virtual void drawBounds();
    virtual void rebuildAfterLoad();
    virtual void linkAfterLoad();
    // This node's own per-frame reset, then each child's beginFrameUpdate.
    virtual void beginFrameUpdate();
    // The node's own part of beginFrameUpdate, its children left alone: the
    // one node classes extend.
    virtual void beginOwnFrame();
    virtual void update();
    virtual void markTransformDirty();
    // While `puppet` (null for none) applies its parameters its whole tree is
    // dirty, or is marked so right after, so setBindableValue leaves the
    // marking of a node of that tree to it. Per thread.
    static void deferTransformMarks(const Puppet* puppet) noexcept;
    // Counts, per thread, of the nodes that marked their transform dirty in
    // beginFrameUpdate and of the world transforms computed: a puppet all of
    // whose nodes were marked when its frame began, with none computed since,
    // is marked already.
    static std::uint64_t frameStartMarks() noexcept;
    static std::uint64_t worldTransformsComputed() noexcept;

    // False when this node or an ancestor of it has this node's uuid.
    virtual bool canReparentTo(const Node* target) const;
    // Moves the node under `target` keeping its world position.
    virtual void reparent(Node& target, std::size_t index);
    virtual void setupChild(Node& child) { static_cast<void>(child); }
    virtual void setDrawMatrix(const omath::mat4* matrix);
    // This node's draw matrix alone; its children keep theirs.
    void setOwnDrawMatrix(const omath::mat4* matrix) noexcept { drawMatrix_ = matrix; }
    virtual const omath::mat4* drawMatrix() const noexcept { return drawMatrix_; }

    // Removes both filter hooks (and the draw-matrix override they left) from
    // the node and, unless it is a mesh group, from its whole subtree.
    static void clearFilters(Node& node);

  protected:
    static std::uint32_t drawUuid();
    void writeChildren(json::Writer& writer) const;

  private:
    // Runs one filter hook on the node's own translation (drawables replace this).
    void runNodeFilter(bool& done, const FilterHook& hook, bool post);
    // Takes the node out of its parent, nothing more: the first step of a move.
    std::unique_ptr<Node> unlink();
    // Raises when this node is the root of `owner`.
    void refuseLeaving(const Puppet* owner) const;
    // Raises when `parent` is this node or lies below it.
    void refuseOwnSubtree(const Node& parent) const;
    // Raises when this node cannot move under `parent`: it has no parent,
    // `parent` lies in its subtree, or it is the root of the puppet it would leave.
    void refuseMove(const Node& parent) const;

    // The members the puppet's walks over the tree read or write every frame
    // come first, packed into a few cache lines: every node of every puppet
    // on stage is visited several times a frame.
  public:
    bool enabled = true;
    float zSortOffset = 0;

  protected:
    bool preProcessed = false;
    bool postProcessed = false;

  private:
    bool transformDirty_ = true;
    bool lockToRoot_ = false;
    Node* parent_ = nullptr;
    std::vector<std::unique_ptr<Node>> children_;
    Puppet* puppetRef_ = nullptr;

  public:
    FilterHook preProcessFilter;
    FilterHook postProcessFilter;
    Transform offsetTransform;
    std::string name = "Unnamed Node";
    Transform localTransform;
    // When set, drawing uses this matrix instead of the world matrix.
    std::optional<omath::mat4> matrixOverride;

  private:
    std::uint32_t uuid_ = 0;
    bool uuidDrawn_ = false;
    float zsort_ = 0;
    const omath::mat4* drawMatrix_ = nullptr;
    Transform cachedWorldTransform_;
    mutable std::shared_ptr<const void> lifetime_;
    // What puppet() found, and the count of tree changes it was found at:
    // bindings ask for it every frame.
    mutable Puppet* puppetFound_ = nullptr;
    mutable std::uint64_t puppetFoundAt_ = 0;
};

// `node` when `alive` has not expired, else null. Out of line, so that
// callers that know their reference is set are not warned of a null one.
const void* liveNode(const void* node, const std::weak_ptr<const void>& alive) noexcept;

// How many nodes whose lifetime() was taken have been destroyed, in every
// thread: a reference checked since the last of them is still good.
std::uint64_t referencedNodeDeaths() noexcept;

// A reference to a node that reads as null once the node is destroyed: for
// what holds on to other nodes of a tree (mask sources, binding targets, a
// mesh group's hooks), which may be taken out and destroyed at any time.
// Bindings read theirs every frame: the node's lifetime is looked at only
// when some referenced node has been destroyed since the last read. Not for
// reading from two threads at once.
template <class T>
class NodeRef {
  public:
    NodeRef() = default;
    NodeRef(std::nullptr_t) noexcept {}
    NodeRef(T* node) : node_(node), checked_(referencedNodeDeaths()) {
        if (node != nullptr) alive_ = node->lifetime();
    }

    T* get() const noexcept {
        const std::uint64_t deaths = referencedNodeDeaths();
        if (deaths != checked_) {
            node_ = static_cast<T*>(const_cast<void*>(liveNode(node_, alive_)));
            checked_ = deaths;
        }
        return node_;
    }
    explicit operator bool() const noexcept { return get() != nullptr; }
    friend bool operator==(const NodeRef& ref, const T* node) noexcept { return ref.get() == node; }

  private:
    mutable T* node_ = nullptr;
    mutable std::uint64_t checked_ = 0;
    std::weak_ptr<const void> alive_;
};

// A node of the tree that is not written back.
class TmpNode : public Node {
  public:
    static constexpr std::string_view typeName = "Tmp";
    std::string_view typeId() const noexcept override { return typeName; }
};

}  // namespace ombrel
