// Renderer: the base of every component that draws with materials, and the mesh renderers.
//
// Material semantics: each slot holds a material; as assigned it is often one asset shared by many
// renderers (configured by path, "resources/Materials/Red"), and editing it through `sharedMaterial()`
// changes them all. `material()` gives this renderer its own copy the first time it is called (a
// default material when the slot is empty) and returns that copy from then on, so edits stay local
// and the shared asset is never touched; the slot then holds the copy, so `sharedMaterial()`
// returns it too. Assigning a shared material drops the renderer's own copy. A copied renderer
// (instantiation) starts out drawing with what the original draws with and makes its own copy on
// its first `material()`, so it never edits the original's copy.
//
// Mesh, skinned and particle renderers also take a configured "color": when it is not white, the
// renderer draws with its own copy of the first material in that colour (a tint without a
// material asset per colour).
//
// An enabled renderer on an active object is listed in the engine's RenderWorld.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/transient.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace anvil {

class RenderWorld;

enum class RendererKind { Mesh, SkinnedMesh, Sprite, Line, Text, Particles };

class Renderer : public Component {
    ANVIL_COMPONENT_NOCOPY(Renderer)
public:
    RendererKind kind() const { return kind_; }

    std::size_t materialCount() const { return materials_.size(); }
    // The material a slot draws with (null when the slot is empty or out of range).
    MaterialPtr sharedMaterial(std::size_t slot = 0) const;
    // Without touching the reference count: for the backend's per-frame walk.
    const Material* peekMaterial(std::size_t slot = 0) const;
    void setSharedMaterial(MaterialPtr material);  // slot 0
    std::vector<MaterialPtr> sharedMaterials() const;
    void setSharedMaterials(std::vector<MaterialPtr> materials);
    // This renderer's own copy of slot 0 (made on first use; never null).
    MaterialPtr material();
    // Gives every slot its own copy and returns them.
    std::vector<MaterialPtr> materials();
    bool hasInstancedMaterial(std::size_t slot = 0) const;

    // The tint this renderer shows: the first material's main colour here; sprites, lines and
    // text have their own colour. Setting it on a mesh renderer edits its own material copy.
    virtual Color color() const;
    virtual void setColor(Color c);

    // Drawn only when enabled on an active object and `visible` is set (a hidden renderer keeps
    // its place in the RenderWorld; disabling the component takes it out).
    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    // Order among transparent draws of the same queue (higher draws later).
    int sortingOrder() const { return sortingOrder_; }
    void setSortingOrder(int order);

    // Changes when the materials or the mesh assigned to this renderer change.
    std::uint64_t bindingVersion() const { return bindingVersion_; }

    static void reflect(TypeBuilder<Renderer>& t);

protected:
    explicit Renderer(RendererKind kind) : kind_(kind) {}
    Renderer(const Renderer&) = default;
    ~Renderer() override;
    void onEnable() override;
    void onDisable() override;
    void bindingChanged() const;

private:
    friend class RenderWorld;
    MaterialPtr makeOwn(std::size_t slot) const;
    bool isOwn(std::size_t slot) const { return slot < instanced_->size() && (*instanced_)[slot]; }
    RendererKind kind_;
    // Configured as "materials": ["resources/Materials/Red"]. Mutable: the configured colour is
    // applied on first read.
    mutable std::vector<AssetRef<Material>> materials_;
    // Slot holds this renderer's own copy; a copy of the renderer owns none yet.
    mutable Transient<std::vector<bool>> instanced_;
    bool visible_ = true;
    std::int32_t sortingOrder_ = 0;
    mutable Transient<std::uint64_t, 1> bindingVersion_;
    Transient<RenderWorld*> world_;  // where it is listed while enabled
    Transient<std::size_t> worldIndex_;

protected:
    // Applies a configured colour the loader wrote (see above) before any slot is read.
    void applyConfiguredColor() const {
        if (configuredColor_ != appliedColor_) applyConfiguredColorNow();
    }
    Color configuredColor_ = Color::white();  // "color" of mesh, skinned and particle renderers

private:
    void applyConfiguredColorNow() const;
    mutable Color appliedColor_ = Color::white();
};

// The procedural meshes a renderer can name in content ("mesh": "Capsule").
enum class PrimitiveMesh { None, Box, Sphere, Capsule, Cylinder, Cone, Plane, Torus };
const EnumInfo& reflectEnum(PrimitiveMesh);

class MeshRenderer : public Renderer {
    ANVIL_COMPONENT(MeshRenderer)
public:
    MeshRenderer() : Renderer(RendererKind::Mesh) {}
    explicit MeshRenderer(MeshPtr mesh, MaterialPtr material = nullptr);
    MeshRenderer(const MeshRenderer&) = default;

    // The mesh drawn: one set in code, else the configured primitive (null for none).
    const MeshPtr& mesh() const;
    void setMesh(MeshPtr mesh);
    PrimitiveMesh primitive() const { return primitive_; }
    bool flatShading() const { return flat_; }
    // A shared primitive; `flat` gives it the faceted low-poly look.
    void setPrimitive(PrimitiveMesh p, bool flat = false);

    static void reflect(TypeBuilder<MeshRenderer>& t);

private:
    PrimitiveMesh primitive_ = PrimitiveMesh::None;
    bool flat_ = false;
    mutable MeshPtr mesh_;
    mutable PrimitiveMesh resolved_ = PrimitiveMesh::None;
    mutable bool resolvedFlat_ = false;
    bool fromCode_ = false;
};

// A mesh whose blend shapes are weighted (0 to 100 is the shape's full range; weights beyond
// stretch it further, negative ones reverse it). The deformed geometry is computed on the CPU when
// asked for and cached until a weight or the mesh changes. Configured from content, it uses a
// primitive; with "inflate" above 0 that primitive carries an inflate shape "Inflate" at index 0
// that pushes the surface out by that distance at weight 100 (swelling bodies).
class SkinnedMeshRenderer : public Renderer {
    ANVIL_COMPONENT(SkinnedMeshRenderer)
public:
    SkinnedMeshRenderer() : Renderer(RendererKind::SkinnedMesh) {}
    explicit SkinnedMeshRenderer(MeshPtr mesh, MaterialPtr material = nullptr);
    SkinnedMeshRenderer(const SkinnedMeshRenderer&) = default;

    // The mesh drawn: one set in code, else the configured primitive (null for none).
    const MeshPtr& sharedMesh() const;
    void setSharedMesh(MeshPtr mesh);
    PrimitiveMesh primitive() const { return primitive_; }
    float inflate() const { return inflate_; }
    bool flatShading() const { return flat_; }
    // Uses a shared primitive, with an "Inflate" shape at index 0 when `inflate` > 0.
    void setPrimitive(PrimitiveMesh p, float inflate = 0, bool flat = false);

    // Out-of-range indices are logged and ignored (get returns 0).
    float getBlendShapeWeight(int index) const;
    void setBlendShapeWeight(int index, float weight);
    // By shape name; false when the mesh has no such shape.
    bool setBlendShapeWeight(std::string_view name, float weight);
    std::size_t blendShapeCount() const;

    // True when some weight is non-zero (otherwise the base mesh can be drawn as is).
    bool deformed() const;
    const std::vector<Vec3>& deformedPositions() const;
    const std::vector<Vec3>& deformedNormals() const;
    // Changes whenever the deformed geometry changes (a weight, the mesh, or an edit of the mesh).
    std::uint64_t deformVersion() const;

    static void reflect(TypeBuilder<SkinnedMeshRenderer>& t);

private:
    void refresh() const;
    PrimitiveMesh primitive_ = PrimitiveMesh::None;
    float inflate_ = 0;
    bool flat_ = false;
    mutable MeshPtr mesh_;
    mutable PrimitiveMesh resolvedPrimitive_ = PrimitiveMesh::None;
    mutable float resolvedInflate_ = 0;
    mutable bool resolvedFlat_ = false;
    bool fromCode_ = false;
    std::vector<float> weights_;  // configured as "blendShapeWeights"
    // Run-time: the deformed geometry cache, computed afresh by a copy.
    mutable Transient<std::uint64_t, 1> deformVersion_;
    mutable Transient<std::uint64_t> seenMeshVersion_;
    mutable Transient<std::uint64_t> cachedVersion_;
    mutable Transient<std::vector<Vec3>> positions_, normals_;
};

}  // namespace anvil
