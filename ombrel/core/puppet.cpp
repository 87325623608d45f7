/*
 * Holds a puppet's node tree, parameters, automation and animations, and takes them through
 * loading, frame updates, drawing and saving. Loading reads with scans held back, then rebuilds
 * all objects and only then links them, with uuid lookups served by a temporary index. A scan of
 * the tree yields the lists a frame works from: drivers, driven parameters and the parts drawn at
 * top level. An insertion or removal reported outside loading repeats the scan and marks the
 * cached pre-order stale, which update then rebuilds before walking it.
 */
#include "ombrel/core/puppet.hpp"

#include <algorithm>
#include <type_traits>
#include <typeinfo>

#include "ombrel/core/nodes/common.hpp"
#include "ombrel/core/nodes/composite.hpp"
#include "ombrel/core/nodes/mask.hpp"
#include "ombrel/core/nodes/meshgroup.hpp"
#include "ombrel/core/nodes/part.hpp"
#include "ombrel/core/uuid.hpp"

namespace ombrel {

namespace {

// Writes one line per node, depth first. Each level below the root's children widens `columns` by
// two characters: a bar while the parent has later siblings, blanks after the last. A root with
// two leaves gives lines beginning ╭─, ├→ and ╰→.
void dumpTree(const Node& node, std::string& out, const std::string& columns, bool isRoot, bool lastChild) {
    out += columns;
    if (!isRoot) out += lastChild ? "╰→" : "├→";
    if (node.childCount() != 0) out += "╭─";
    out += platform::format("[%s] %s <%s>\n", node.typeId(), node.name, node.uuid());
    const std::string below = isRoot ? columns : columns + (lastChild ? "  " : "│ ");
    const std::size_t count = node.childCount();
    for (std::size_t i = 0; i < count; ++i) {
        dumpTree(node.child(i), out, below, false, i + 1 == count);
    }
}

// An empty list is written as null.
template <class List>
void writeListOrNull(const List& list, json::Writer& writer) {
    if (list.empty()) {
        writer.null();
        return;
    }
    writer.beginArray();
    for (const auto& entry : list) entry->serialize(writer);
    writer.endArray();
}

void collectParts(Node& node, std::vector<Node*>& out) {
    if (node.sceneRole() == SceneRole::part) out.push_back(&node);
    for (const auto& child : node.children()) collectParts(*child, out);
}

void collectMeshGroups(Node& node, std::vector<MeshGroup*>& out) {
    if (auto* group = dynamic_cast<MeshGroup*>(&node)) out.push_back(group);
    for (const auto& child : node.children()) collectMeshGroups(*child, out);
}

// Uuid to object, open addressing in one array: built in one pass, looked
// up with about one probe, no allocation per entry. The first entry added
// for a uuid stays.
template <class T>
class UuidMap {
  public:
    void rebuild(std::size_t count) {
        // A power of two lets mask_ replace a modulo, and twice the count keeps at least half the
        // slots empty, which is what ends the probe loops: 9 entries give 32 slots. Add no more
        // objects than the count passed here.
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }
    void addFirst(std::uint32_t uuid, T* object) {
        for (std::size_t i = spread(uuid);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            // A null object marks an empty slot, so uuid 0 is an ordinary key, while a null object
            // must not be added.
            if (slot.object == nullptr) {
                slot = Slot{uuid, object};
                return;
            }
            if (slot.uuid == uuid) return;
        }
    }
    T* find(std::uint32_t uuid) const noexcept {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = spread(uuid);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.object == nullptr) return nullptr;
            if (slot.uuid == uuid) return slot.object;
        }
    }

  private:
    struct Slot {
        std::uint32_t uuid = 0;
        T* object = nullptr;
    };
    std::size_t spread(std::uint32_t uuid) const noexcept {
        // Fibonacci hashing: uuids a file numbers 1, 2, 3... spread as well as random ones.
        return static_cast<std::size_t>((std::uint64_t{uuid} * 0x9E3779B97F4A7C15u) >> 32) & mask_;
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

// The two maps go stale separately: inserting or removing a node clears nodesBuilt, removing a
// parameter clears parametersBuilt, and a changed list length reveals added parameters. The maps
// hold raw pointers and own nothing.
struct Puppet::LinkIndex {
    UuidMap<Node> nodes;
    bool nodesBuilt = false;
    UuidMap<Parameter> parameters;
    // The list the parameter map was built from, by length.
    std::size_t parametersIndexed = 0;
    bool parametersBuilt = false;
};

// Lookups by uuid go through the index from construction to destruction.
class Puppet::LinkPass {
  public:
    explicit LinkPass(Puppet& puppet) : puppet_(puppet) { puppet_.linking_ = true; }
    // Runs on exceptions too, so lookups go back to the live tree and list and the index's raw
    // pointers do not outlast the pass. Passes must not nest: the end of the inner one would
    // switch the index off for the outer.
    ~LinkPass() {
        puppet_.linking_ = false;
        puppet_.dropLinkIndex();
    }
    LinkPass(const LinkPass&) = delete;
    LinkPass& operator=(const LinkPass&) = delete;

  private:
    Puppet& puppet_;
};

Puppet::Puppet() {
    internalRoot_ = std::make_unique<Node>();
    internalRoot_->setPuppetRef(this);
    const std::uint32_t uuid = createUuid();
    Node& root = Node::insertInto(std::make_unique<Node>(), *internalRoot_, Node::append);
    root.setUuid(uuid);
    root.ownDrawnUuid();
    root.name = "Root";
    // A plain pointer: the top node internalRoot_ owns the root, so destroying the top node while
    // the root is still under it would destroy the root as well.
    root_ = &root;
}

Puppet::~Puppet() = default;

std::string Puppet::toString() const {
    std::string out;
    dumpTree(*root_, out, std::string(), true, true);
    return out;
}

int Puppet::findParameterIndex(std::string_view name) const {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i]->name == name) return static_cast<int>(i);
    }
    return -1;
}

// The first parameter with the uuid wins on both paths: the walk stops at it and addFirst ignores
// later duplicates. Null when there is none.
Parameter* Puppet::findParameter(std::uint32_t uuid) const {
    if (linking_) {
        if (!linkIndex_) linkIndex_ = std::make_unique<LinkIndex>();
        LinkIndex& index = *linkIndex_;
        if (!index.parametersBuilt || index.parametersIndexed != parameters.size()) {
            index.parameters.rebuild(parameters.size());
            for (const auto& parameter : parameters)
                index.parameters.addFirst(parameter->uuid, parameter.get());
            index.parametersIndexed = parameters.size();
            index.parametersBuilt = true;
        }
        return index.parameters.find(uuid);
    }
    for (const auto& parameter : parameters) {
        if (parameter->uuid == uuid) return parameter.get();
    }
    return nullptr;
}

bool Puppet::isNodeBound(const Node& node) const {
    return std::any_of(parameters.begin(), parameters.end(),
                       [&node](const auto& parameter) { return parameter->hasAnyBinding(node); });
}

void Puppet::removeParameter(const Parameter* parameter) {
    const auto it = std::find_if(parameters.begin(), parameters.end(),
                                 [parameter](const auto& p) { return p.get() == parameter; });
    if (it == parameters.end()) return;
    // What refers to the parameter forgets it before it goes.
    for (auto& [name, animation] : animations) {
        for (AnimationLane& lane : animation.lanes) {
            if (lane.paramRef && lane.paramRef->param == parameter) lane.paramRef->param = nullptr;
        }
    }
    for (const auto& entry : automation) {
        for (AutomationBinding& binding : entry->bindings) {
            if (binding.param == parameter) binding.param = nullptr;
        }
    }
    for (Driver* driver : drivers) driver->parameterRemoved(*parameter);
    // Destroys the parameter, so `parameter` dangles from here on. The drivers above are handed a
    // reference to it and therefore have to be told first.
    parameters.erase(it);
    if (linkIndex_) linkIndex_->parametersBuilt = false;
    // drivenParameters is keyed by parameter address, so it is rebuilt from what the drivers now
    // report.
    rescan();
}

std::vector<Node*> Puppet::getAllParts() const {
    std::vector<Node*> parts;
    collectParts(*root_, parts);
    return parts;
}

void Puppet::serializeSelf(json::Writer& writer) const {
    writer.key("meta");
    writeMeta(meta, writer);
    writer.key("physics");
    writePhysics(physics, writer);
    writer.key("nodes").beginObject();
    root_->serialize(writer);
    writer.endObject();
    writer.key("param");
    writeListOrNull(parameters, writer);
    writer.key("automation");
    writeListOrNull(automation, writer);
    writer.key("animations");
    if (animations.empty()) {
        writer.null();
    } else {
        writer.beginObject();
        for (const auto& [name, animation] : animations) {
            writer.key(name);
            animation.serialize(writer);
        }
        writer.endObject();
    }
}

void Puppet::serialize(json::Writer& writer) const {
    writer.beginObject();
    serializeSelf(writer);
    writer.endObject();
}

// "meta" and "nodes" must be present, while "physics" and "animations" may be absent. An early
// return or a throw leaves what was read so far in the puppet and skips finishLoading, so it is
// then neither rebuilt nor linked.
json::Status Puppet::deserialize(json::Value value) {
    // Insertions reported while the tree is read would each rescan all of it; the flag holds that
    // back, and the destructor clears it on every way out of the block.
    struct DeferScans {
        bool& flag;
        explicit DeferScans(bool& f) : flag(f) { flag = true; }
        ~DeferScans() { flag = false; }
        DeferScans(const DeferScans&) = delete;
        DeferScans& operator=(const DeferScans&) = delete;
    };
    {
        DeferScans defer(scansDeferred_);
        const json::Value metaValue = value.member("meta");
        if (!metaValue.exists()) json::raiseMissing("meta");
        if (!readMeta(metaValue, meta)) {
            throw json::Error("The puppet's \"meta\" is null: a puppet file needs its metadata");
        }
        // A null "physics" keeps the defaults: the drivers need the record.
        if (const json::Value physicsValue = value.member("physics"); physicsValue.exists()) {
            readPhysics(physicsValue, physics);
        }
        const json::Value nodes = value.member("nodes");
        if (!nodes.exists()) json::raiseMissing("nodes");
        if (auto status = root_->deserialize(json::MemberIndex(nodes).value())) return status;

        const ParameterFactory& makeParameter = parameterFactory();
        for (const json::Value element : value.elements("param")) {
            if (auto parameter = makeParameter(json::MemberIndex(element).value())) {
                parameters.push_back(std::move(parameter));
            }
        }
        for (const json::Value element : value.elements("automation")) {
            std::string type;
            if (auto status = json::readMember(element, "type", type)) return status;
            const AutomationFactory* factory = findAutomationFactory(type);
            // An unknown type is passed over and the rest of the file still loads, while a status
            // from reading "type" ends the load.
            if (factory == nullptr) continue;
            std::unique_ptr<Automation> made = (*factory)(*this);
            static_cast<void>(made->deserialize(element));
            automation.push_back(std::move(made));
        }
        if (const json::Value animationsValue = value.member("animations"); animationsValue.exists()) {
            static_cast<void>(readAnimation(animationsValue, animations));
        }
    }
    finishLoading();
    return std::nullopt;
}

void Puppet::rebuildAfterLoad() {
    root_->rebuildAfterLoad();
    // Copies of the pointers, since a rebuild that appends to the list would invalidate an
    // iterator into it. An entry destroyed before its turn would dangle in the copy, so rebuilding
    // must not remove one.
    std::vector<Parameter*> parameterSnapshot;
    for (const auto& parameter : parameters) parameterSnapshot.push_back(parameter.get());
    for (Parameter* parameter : parameterSnapshot) parameter->rebuildAfterLoad(*this);
    std::vector<Automation*> automationSnapshot;
    for (const auto& entry : automation) automationSnapshot.push_back(entry.get());
    for (Automation* entry : automationSnapshot) entry->rebuildAfterLoad(*this);
    for (auto& [name, animation] : animations) animation.rebuildAfterLoad(*this);
}

void Puppet::linkAfterLoad() {
    const LinkPass pass(*this);
    root_->setPuppetRef(this);
    root_->name = "Root";
    auto freshTop = std::make_unique<Node>();
    freshTop->setPuppetRef(this);
    root_->linkAfterLoad();
    for (const auto& parameter : parameters) parameter->linkAfterLoad(*this);
    for (const auto& entry : automation) entry->linkAfterLoad(*this);
    for (auto& [name, animation] : animations) animation.linkAfterLoad(*this);
    rescan();
    // The old top node goes once the root has moved to the new one.
    std::unique_ptr<Node> oldTop = std::move(internalRoot_);
    internalRoot_ = std::move(freshTop);
    // Takes the root out of oldTop; were oldTop reset first, it would delete the root and its
    // subtree with it.
    root_->insertInto(*internalRoot_, Node::append);
    oldTop.reset();
    sortRootParts();
}

void Puppet::finishLoading() {
    rebuildAfterLoad();
    linkAfterLoad();
}

void Puppet::applyMeshGroupDeforms() {
    // Collected before any transfer, so the loop runs over a fixed list, with an enclosing group
    // ahead of the groups nested in it.
    std::vector<MeshGroup*> groups;
    collectMeshGroups(*root_, groups);
    for (MeshGroup* group : groups) group->transferDeformsToChildren(parameters);
}

void Puppet::update() {
    transform.update();
    for (const auto& entry : automation) entry->update();
    // Start of the check below. With 12 scanned nodes, marks going from 100 to 112 and no
    // transform computed while the parameters are applied, the extra marking is skipped; a count
    // of 111 or one computed transform forces it.
    const std::uint64_t marksBefore = Node::frameStartMarks();
    beginTreeFrame();
    const std::uint64_t computedBefore = Node::worldTransformsComputed();
    if (enableParameters) {
        // The whole tree is dirty (below, it is marked again if that may no
        // longer hold): the bindings need not mark their nodes' subtrees.
        struct DeferredMarks {
            explicit DeferredMarks(const Puppet* puppet) noexcept { Node::deferTransformMarks(puppet); }
            ~DeferredMarks() { Node::deferTransformMarks(nullptr); }
            DeferredMarks(const DeferredMarks&) = delete;
            DeferredMarks& operator=(const DeferredMarks&) = delete;
        } deferred(this);
        for (const auto& parameter : parameters) {
            // A driven parameter is left to its driver below; with enableDrivers off it is applied
            // here like the rest.
            if (enableDrivers && drivenParameters.contains(parameter.get())) continue;
            parameter->apply();
        }
    }
    // Every node marked itself when the frame began: unless one was left out
    // or a transform has been computed since, the tree is marked already.
    if (Node::frameStartMarks() - marksBefore != scannedNodes_ ||
        Node::worldTransformsComputed() != computedBefore) {
        root_->markTransformDirty();
    }
    if (enableParameters && enableDrivers) {
        for (Driver* driver : drivers) driver->updateDriver();
    }
    updateTree();
}

// Flattens the tree into pre-order, each entry's `end` being the index just past its subtree. For
// a root with children A and B and a leaf under A the order is root, A, leaf, B with ends 4, 3, 3,
// 4. A node of step `own` is listed without its descendants, because its own methods handle them,
// so its `end` is the next index.
void Puppet::buildFrameOrder() {
    frameOrder_.clear();
    const auto visit = [this](auto& self, Node& node) -> void {
        // Only the classes whose beginFrameUpdate is Node's and whose update
        // is Node's or Drawable's, exactly.
        const std::type_info& type = typeid(node);
        const FrameStep step = type == typeid(Part) || type == typeid(Mask) ? FrameStep::drawable
                               : type == typeid(Node) || type == typeid(TmpNode) || type == typeid(Composite)
                                   ? FrameStep::node
                                   : FrameStep::own;
        // An index, not a reference: the push_back calls of the recursion may move the vector's
        // storage.
        const std::size_t at = frameOrder_.size();
        frameOrder_.push_back(FrameEntry{&node, 0, step});
        if (step != FrameStep::own) {
            for (const auto& child : node.children()) self(self, *child);
        }
        frameOrder_[at].end = frameOrder_.size();
    };
    visit(visit, *root_);
    // The stack points into frameOrder_, so old pointers must go. Its depth cannot exceed the
    // entry count, so after this reserve updateTree pushes without reallocating.
    pendingUpdates_.clear();
    pendingUpdates_.reserve(frameOrder_.size());
    frameOrderStale_ = false;
}

void Puppet::beginTreeFrame() {
    if (frameOrderStale_) buildFrameOrder();
    const std::size_t count = frameOrder_.size();
    for (std::size_t i = 0; i < count;) {
        const FrameEntry& entry = frameOrder_[i];
        if (entry.step == FrameStep::own) {
            entry.node->beginFrameUpdate();
            i = entry.end;
        } else {
            // The children have entries of their own, so only this node is started here, whereas
            // beginFrameUpdate above is left to cover the node's whole subtree.
            entry.node->beginOwnFrame();
            ++i;
        }
    }
}

// The classes walked as drawables take Drawable's steps (called directly).
template <class T>
constexpr bool takesDrawableSteps = std::is_same_v<decltype(&T::runPreFilter), void (Drawable::*)()>&&
    std::is_same_v<decltype(&T::runPostFilter), void (Drawable::*)()>&&
        std::is_same_v<decltype(&T::updateDeformation), void (Drawable::*)()>;
// An override in Part or Mask would change the class in the member pointer's type and fail here at
// compile time. Without this check, the qualified Drawable:: calls in updateTree would silently
// bypass the override.
static_assert(takesDrawableSteps<Part> && takesDrawableSteps<Mask>);

// Replaces the recursion of the nodes' update methods with a loop. An entered node waits on
// pendingUpdates_ until the index reaches its `end`, so its last steps follow those of its
// descendants. A rescan during the walk only marks frameOrder_ stale; the vector is not rebuilt
// until a later call, so the stacked pointers into it hold.
void Puppet::updateTree() {
    if (frameOrderStale_) buildFrameOrder();
    // What Node::update and Drawable::update do after their children.
    const auto finish = [](const FrameEntry& entry) {
        if (entry.step == FrameStep::drawable) {
            auto& drawable = static_cast<Drawable&>(*entry.node);
            drawable.Drawable::runPostFilter();
            drawable.Drawable::updateDeformation();
        } else {
            entry.node->runPostFilter();
        }
    };
    const std::size_t count = frameOrder_.size();
    std::size_t i = 0;
    while (i < count) {
        // In the order root, A, leaf, B with plain nodes, reaching B at index 3 first finishes the
        // leaf and then A, both with end 3; the root, with end 4, waits for the final loop.
        while (!pendingUpdates_.empty() && pendingUpdates_.back()->end <= i) {
            finish(*pendingUpdates_.back());
            pendingUpdates_.pop_back();
        }
        const FrameEntry& entry = frameOrder_[i];
        Node& node = *entry.node;
        switch (entry.step) {
            case FrameStep::own:
                node.update();
                i = entry.end;
                continue;
            case FrameStep::node:
                node.runPreFilter();
                // A disabled node has had its pre-filter, but its children and its post-filter are
                // left out.
                if (!node.enabled) {
                    i = entry.end;
                    continue;
                }
                break;
            case FrameStep::drawable: {
                auto& drawable = static_cast<Drawable&>(node);
                drawable.Drawable::runPreFilter();
                // Without children there is nothing to wait for: the deformation is updated at
                // once, with no post-filter, and the stack stays as it is.
                if (drawable.childCount() == 0) {
                    drawable.Drawable::updateDeformation();
                    ++i;
                    continue;
                }
                drawable.settleDeformation();
                drawable.Drawable::runPreFilter();
                // A disabled drawable still updates its own deformation; its children and its
                // post-filter are skipped.
                if (!drawable.enabled) {
                    drawable.Drawable::updateDeformation();
                    i = entry.end;
                    continue;
                }
                break;
            }
        }
        pendingUpdates_.push_back(&entry);
        ++i;
    }
    while (!pendingUpdates_.empty()) {
        finish(*pendingUpdates_.back());
        pendingUpdates_.pop_back();
    }
}

void Puppet::draw() {
    sortRootParts();
    for (Node* node : rootParts) {
        if (node->visibleInTree()) node->drawSelf();
    }
}

// Drivers are collected at any depth, composites included, and are not considered for drawing.
// Below a composite no part or inner composite enters rootParts, since the outermost composite
// stands there for its subtree. `insideComposite` is a copy, so setting it reaches this node's
// descendants but not its siblings.
void Puppet::scanNodes(Node& node, bool insideComposite) {
    ++scannedNodes_;
    if (auto* driver = dynamic_cast<Driver*>(&node)) {
        drivers.push_back(driver);
        for (Parameter* parameter : driver->affectedParameters()) {
            drivenParameters[parameter] = driver;
        }
    } else if (!insideComposite) {
        switch (node.sceneRole()) {
            case SceneRole::composite:
                node.collectSubParts();
                rootParts.push_back(&node);
                insideComposite = true;
                break;
            case SceneRole::part: rootParts.push_back(&node); break;
            case SceneRole::none: break;
        }
    }
    for (const auto& child : node.children()) scanNodes(*child, insideComposite);
}

void Puppet::sortRootParts() { sortGreatestZFirst(rootParts); }

Node* Puppet::findNodeByUuid(Node& node, std::uint32_t uuid) {
    if (node.uuid() == uuid) return &node;
    for (const auto& child : node.children()) {
        if (Node* found = findNodeByUuid(*child, uuid)) return found;
    }
    return nullptr;
}

Node* Puppet::findNode(std::uint32_t uuid) const {
    if (!linking_) return findNodeByUuid(*root_, uuid);
    if (!linkIndex_) linkIndex_ = std::make_unique<LinkIndex>();
    LinkIndex& index = *linkIndex_;
    if (!index.nodesBuilt) {
        // Pre-order with an explicit stack: children pushed last to first.
        std::vector<Node*> order;
        // For siblings A and B, pushing B first makes A pop first. The order thus matches
        // findNodeByUuid, and addFirst keeps the same node that search would return for a
        // duplicated uuid.
        std::vector<Node*> pending{root_};
        while (!pending.empty()) {
            Node* node = pending.back();
            pending.pop_back();
            order.push_back(node);
            const auto children = node->children();
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                pending.push_back(child->get());
        }
        index.nodes.rebuild(order.size());
        for (Node* node : order) index.nodes.addFirst(node->uuid(), node);
        index.nodesBuilt = true;
    }
    return index.nodes.find(uuid);
}

void Puppet::dropLinkIndex() const noexcept { linkIndex_.reset(); }

void Puppet::rescan() {
    // Only flagged here and rebuilt when a frame next needs it, so several scans in a row cost one
    // rebuild.
    frameOrderStale_ = true;
    scannedNodes_ = 0;
    rootParts.clear();
    drivers.clear();
    drivenParameters.clear();
    scanNodes(*root_, false);
}

void Puppet::nodeInserted() {
    // Cleared even when the scan is skipped, or a lookup later in the link pass would miss the new
    // node.
    if (linkIndex_) linkIndex_->nodesBuilt = false;
    // The puppet's own root moving under its top node during construction
    // comes before root_ is set.
    if (scansDeferred_ || root_ == nullptr) return;
    rescan();
}

void Puppet::nodeRemoved() {
    // Comes before the early return as on insertion: the map could otherwise hand out a node that
    // has left the tree.
    if (linkIndex_) linkIndex_->nodesBuilt = false;
    if (scansDeferred_ || root_ == nullptr) return;
    rescan();
}

}  // namespace ombrel
