// One loaded puppet: its node tree, parameters, automation, animation records,
// metadata, physics settings, the textures and extension data of its file and
// the transform that places it on screen; the frame update and the draw in z
// order; the JSON payload form. Depends on the node, parameter, automation,
// animation, metadata and texture modules.
//
// Parameters are made through parameterFactory() (ombrel/core/param.hpp) and
// automations through the automation table (ombrel/core/automation.hpp); the
// puppet keeps the lists, calls their load steps in order and applies the
// parameters once per frame. The runtime finds a parameter by name once
// (findParameterIndex) and writes its `value` every frame after update.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/core/animation.hpp"
#include "ombrel/core/automation.hpp"
#include "ombrel/core/meta.hpp"
#include "ombrel/core/nodes/drivers/driver.hpp"
#include "ombrel/core/nodes/node.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/texture.hpp"
#include "ombrel/fmt/json.hpp"
#include "ombrel/math/transform.hpp"

namespace ombrel {

class Puppet {
  public:
    // An invisible top node holding a root named "Root" with a new uuid;
    // default metadata and physics.
    Puppet();
    virtual ~Puppet();
    Puppet(const Puppet&) = delete;
    Puppet& operator=(const Puppet&) = delete;

    Node& root() const noexcept { return *root_; }
    Node& internalRoot() const noexcept { return *internalRoot_; }

    // One line per node: "[Type] name <uuid>", led by tree drawing.
    virtual std::string toString() const;
    // Index of the first parameter named exactly `name`, or -1.
    virtual int findParameterIndex(std::string_view name) const;
    virtual Parameter* findParameter(std::uint32_t uuid) const;
    virtual bool isNodeBound(const Node& node) const;
    // Removes and destroys the parameter; animation lanes, automation records
    // and drivers that referred to it are left without a parameter.
    virtual void removeParameter(const Parameter* parameter);
    // Every part below the root (root included), in pre-order.
    virtual std::vector<Node*> getAllParts() const;

    // The payload members (without braces), and the payload object.
    virtual void serializeSelf(json::Writer& writer) const;
    virtual void serialize(json::Writer& writer) const;
    // Reads the payload and finishes loading. Missing "meta" or "nodes" and a
    // null "meta" raise; a node reader's problem is returned.
    virtual json::Status deserialize(json::Value value);
    virtual void rebuildAfterLoad();
    virtual void linkAfterLoad();
    virtual void finishLoading();
    // For every mesh group below the root, in pre-order, bakes its
    // deformation bindings into its descendants (an editing operation:
    // MeshGroup::transferDeformsToChildren).
    virtual void applyMeshGroupDeforms();

    // The frame: automation, offsets reset, parameters, transforms, drivers,
    // node update.
    void update();
    // The root parts in z order (greatest first), each when visible.
    void draw();
    void scanNodes(Node& node, bool insideComposite);
    // Stable, greatest z-sort first; NaN keys above +inf (sign bit clear) or
    // below -inf (sign bit set).
    void sortRootParts();
    // Depth-first pre-order from `node`.
    static Node* findNodeByUuid(Node& node, std::uint32_t uuid);
    // What findNodeByUuid finds from the root: the first node with `uuid` in
    // pre-order. While the puppet links, one map answers every lookup.
    Node* findNode(std::uint32_t uuid) const;
    // Clears the derived lists and scans the tree again (after an insertion).
    void rescan();
    // Called by Node::insertInto for every insertion into this puppet's tree.
    void nodeInserted();
    // Called by Node::detach for a subtree taken out of this puppet's tree.
    void nodeRemoved();

    // Derived from the tree by scanning.
    std::vector<Node*> rootParts;
    std::vector<Driver*> drivers;
    std::map<Parameter*, Driver*> drivenParameters;

    AnimationMap animations;
    PuppetMeta meta;
    PuppetPhysics physics;
    std::vector<std::unique_ptr<Parameter>> parameters;
    std::vector<std::unique_ptr<Automation>> automation;
    std::vector<std::shared_ptr<Texture>> textureSlots;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> extData;
    bool enableParameters = true;
    bool enableDrivers = true;
    Transform transform;

  private:
    // The uuid lookups of one link pass, each map built at its first lookup
    // (first in pre-order or list order wins, as the walks) and dropped when
    // the tree or the parameter list changes.
    struct LinkIndex;
    class LinkPass;
    void dropLinkIndex() const noexcept;

    // How a node takes the frame's steps on the tree: as Node (and
    // Drawable) do them, walked here without recursion, or by its own
    // beginFrameUpdate and update, which take its whole subtree with them
    // (any other class).
    enum class FrameStep : std::uint8_t { node, drawable, own };
    struct FrameEntry {
        Node* node;
        // One past the last entry of the node's subtree.
        std::size_t end;
        FrameStep step;
    };
    // The root's beginFrameUpdate and update for the whole tree, in the
    // order the recursive ones take.
    void beginTreeFrame();
    void updateTree();
    void buildFrameOrder();

    std::unique_ptr<Node> internalRoot_;
    Node* root_ = nullptr;
    // While the payload is read, insertions do not rescan: linking scans once.
    bool scansDeferred_ = false;
    // The nodes the last rescan found below (and with) the root.
    std::uint64_t scannedNodes_ = 0;
    bool linking_ = false;
    mutable std::unique_ptr<LinkIndex> linkIndex_;
    // The tree in pre-order (as far as the walks enter it), remade at the
    // first update after a rescan, and the entries whose update waits for
    // the end of their subtree.
    std::vector<FrameEntry> frameOrder_;
    std::vector<const FrameEntry*> pendingUpdates_;
    bool frameOrderStale_ = true;
};

}  // namespace ombrel
