// Drawable: the node class of everything that owns a triangle mesh (parts,
// masks, mesh groups). It holds the mesh, its GPU buffers (vertices, indices,
// deformation), the per-frame deformation that the deformation stack fills,
// and world-space bounds; drawing is its subclasses' business. Needs a current
// GL context. Depends on the node, mesh data, deformation stack and buffer
// modules.
#pragma once

#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/buffer.hpp"
#include "ombrel/core/meshdata.hpp"
#include "ombrel/core/nodes/defstack.hpp"
#include "ombrel/core/nodes/node.hpp"

namespace ombrel {

// Whether drawables compute their bounds whenever their deformation is
// uploaded (off unless switched on, for debugging).
bool generateBounds() noexcept;
void setGenerateBounds(bool value) noexcept;

class Drawable : public Node {
  public:
    static constexpr std::string_view typeName = "Drawable";

    // A new T under `parent` with `uuid`, then `mesh` as by rebuffer().
    template <class T, class... Args>
    static T& createWithMesh(Node& parent, std::uint32_t uuid, MeshData mesh, Args&&... args) {
        auto node = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *node;
        initWithUuid(std::move(node), uuid, parent);
        ref.rebuffer(std::move(mesh));
        return ref;
    }

    std::string_view typeId() const noexcept override { return typeName; }
    void serializeSelf(json::Writer& writer, bool recursive) const override;
    // The node's members, then "mesh" (checked before anything is uploaded).
    json::Status deserialize(json::Value value) override;
    // Every frame runs both for every drawable: the check of the flag is inline.
    void runPreFilter() override {
        if (!preProcessed) runMeshFilter(preProcessed, preProcessFilter);
    }
    void runPostFilter() override {
        if (!postProcessed) runMeshFilter(postProcessed, postProcessFilter);
    }
    void drawSelf() override {}
    void beginOwnFrame() override;
    void update() override;

    // Raises when the deformation is not as long as the vertex list; runs the
    // post-filter, updates the bounds, uploads the deformation (unless it is
    // all zeros, as the buffer holds already).
    virtual void updateDeformation();
    virtual void onDeformPushed(const Deformation& pushed) { static_cast<void>(pushed); }
    virtual void drawAsMask(bool dodge) = 0;
    virtual void drawSelfDirect(bool asMask) { static_cast<void>(asMask); }
    virtual void computeBounds();
    // Debug views, inside a scene: the rectangle of `bounds` when bounds are
    // generated; the edges of every triangle and the vertices of the
    // deformed mesh where the drawing puts them.
    void drawBounds() override;
    virtual void drawMeshLines();
    virtual void drawMeshPoints();
    // Replaces the mesh (raising for one that fails validateMesh), uploads it,
    // zeroes the deformation.
    virtual void rebuffer(MeshData data);
    std::vector<omath::vec2>& vertices() noexcept { return mesh.vertices; }
    const MeshData& meshData() const noexcept { return mesh; }

    // A problem when `deformation` does not have one offset per vertex, for
    // readers that check stored deformations against their target.
    json::Status deformationProblem(const Deformation& deformation) const;

    // (min x, min y, max x, max y) of every vertex where the drawing program
    // puts it before its matrix: the vertices and the deformation as last
    // uploaded, less the origin; NaN when an uploaded value is not finite.
    omath::vec4 drawnBox() const noexcept;

    GLuint vbo() const noexcept { return vbo_.name(); }
    GLuint ibo() const noexcept { return ibo_.name(); }
    GLuint dbo() const noexcept { return dbo_.name(); }

    // updateDeformation without the upload, for the first of a frame's two
    // steps: nothing reads the GPU copy before the last one writes it.
    void settleDeformation();

  protected:
    // An empty mesh; the three buffers are generated (vertices, indices,
    // deformation) and nothing is uploaded.
    Drawable();
    // Uploads indices and vertices and sizes the deformation to the mesh.
    void uploadMesh();
    // Runs one filter hook on the mesh (the node's own filter step replaced).
    void runMeshFilter(bool& done, const FilterHook& hook);

  private:
    // Every vertex where the drawing puts it: minus the origin, plus the deformation.
    std::vector<omath::vec3> deformedPoints() const;

    // What every frame touches first, next to the node's own (see Node).
  public:
    std::vector<omath::vec2> deformation;
    DeformStack deformStack;

  private:
    // The offset count when dbo_ holds only zeros, else noZeroUploaded.
    static constexpr std::size_t noZeroUploaded = static_cast<std::size_t>(-1);
    std::size_t zeroUploaded_ = noZeroUploaded;

  protected:
    MeshData mesh;

  public:
    // World-space (min x, min y, max x, max y); NaN until computed.
    omath::vec4 bounds;

  private:
    GlBuffer vbo_;
    GlBuffer ibo_;
    GlBuffer dbo_;
    // Boxes of what the vertex and deformation buffers hold. Only the draws
    // limited to a part's reach ask for them: the deformation's box is made
    // at the first ask after an upload until a drawable has been asked once,
    // then at every upload.
    omath::vec4 vertexBox_{0, 0, 0, 0};
    mutable omath::vec4 deformationBox_{0, 0, 0, 0};
    mutable bool deformationBoxStale_ = false;
    mutable bool boxAsked_ = false;
};

}  // namespace ombrel
