// Renderer material slots (shared versus own copy), registration with the RenderWorld, and the
// mesh renderers.
#include "engine/render/renderer.h"

#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/render_world.h"

namespace anvil {

namespace {
// Manages which materials and mesh a renderer draws with, and caches the blend-shaped geometry of
// skinned ones. Each material slot holds either a shared material or the renderer's own copy,
// marked in instanced_; write access goes through makeOwn(), which copies at first need. Meshes
// come from code or from a configured primitive that is looked up when read. Getters can therefore
// change cached state even though they are const. Changes of material, mesh or sorting order made
// through the setters reach the RenderWorld by bindingChanged(), while deformVersion_ tracks what
// the cached positions and normals depend on.
MaterialPtr ownCopy(const MaterialPtr& shared) {
    if (!shared) return std::make_shared<Material>();
    auto copy = std::make_shared<Material>(*shared);
    copy->setName((shared->name().empty() ? shared->assetPath() : shared->name()) + " (Instance)");
    return copy;
}

AssetRef<Material> slotOf(MaterialPtr m) {
    // The path is read before `m` is moved from, and it is empty for a null material.
    std::string path = m ? m->assetPath() : std::string();
    return AssetRef<Material>(std::move(m), std::move(path));
}

// A detached component is described by its type name alone.
std::string where(const Component& c) {
    return std::string(c.typeName()) + (c.attached() ? " on " + c.gameObject().path() : std::string());
}

// A lasting null pointer, because sharedMesh() returns a reference and cannot return a temporary.
const MeshPtr kNoMesh;

// The strings must stay names that meshes::builtin() knows. None gives an empty string, but both
// mesh getters test for None before calling this.
const char* primitiveName(PrimitiveMesh p) {
    switch (p) {
        case PrimitiveMesh::Box:
            return "Box";
        case PrimitiveMesh::Sphere:
            return "Sphere";
        case PrimitiveMesh::Capsule:
            return "Capsule";
        case PrimitiveMesh::Cylinder:
            return "Cylinder";
        case PrimitiveMesh::Cone:
            return "Cone";
        case PrimitiveMesh::Plane:
            return "Plane";
        case PrimitiveMesh::Torus:
            return "Torus";
        case PrimitiveMesh::None:
            break;
    }
    return "";
}
}  // namespace

const EnumInfo& reflectEnum(PrimitiveMesh) {
    return enumNames<PrimitiveMesh>("PrimitiveMesh", {{"None", PrimitiveMesh::None},
                                                      {"Box", PrimitiveMesh::Box},
                                                      {"Sphere", PrimitiveMesh::Sphere},
                                                      {"Capsule", PrimitiveMesh::Capsule},
                                                      {"Cylinder", PrimitiveMesh::Cylinder},
                                                      {"Cone", PrimitiveMesh::Cone},
                                                      {"Plane", PrimitiveMesh::Plane},
                                                      {"Torus", PrimitiveMesh::Torus}});
}

// ---- Renderer ------------------------------------------------------------------------------------

Renderer::~Renderer() {
    // Covers a renderer destroyed while still listed, which would otherwise leave a dangling
    // pointer in the RenderWorld.
    if (world_) world_->remove(*this);
}

void Renderer::reflect(TypeBuilder<Renderer>& t) {
    t.field("materials", &Renderer::materials_);
    t.field("visible", &Renderer::visible_);
    t.field("sortingOrder", &Renderer::sortingOrder_);
}

// Returns the renderer's own material for `slot`, growing the list when needed: slot 2 of an empty
// list makes three slots and fills only the last. The first call copies the shared material, or
// creates a default one for an empty slot; later calls return that same copy without another
// binding change.
MaterialPtr Renderer::makeOwn(std::size_t slot) const {
    if (materials_.size() <= slot) materials_.resize(slot + 1);
    // The flags can be fewer than the materials, since the reflected "materials" field gives
    // access to the list without touching instanced_. New flags start as shared.
    instanced_->resize(std::max(instanced_->size(), materials_.size()), false);
    if (!(*instanced_)[slot]) {
        materials_[slot] = slotOf(ownCopy(materials_[slot].shared()));
        (*instanced_)[slot] = true;
        bindingChanged();
    }
    return materials_[slot].shared();
}

void Renderer::applyConfiguredColorNow() const {
    appliedColor_ = configuredColor_;
    // Going through makeOwn() keeps the configured colour out of a material that other renderers
    // share.
    makeOwn(0)->setColor(configuredColor_);
}

// A pending configured colour is applied first, so even this getter may replace slot 0 with an own
// copy. A slot past the end gives null.
MaterialPtr Renderer::sharedMaterial(std::size_t slot) const {
    applyConfiguredColor();
    return slot < materials_.size() ? materials_[slot].shared() : nullptr;
}

// Hands out a plain pointer that keeps nothing alive, so it must not outlive the slot's hold on
// the material.
const Material* Renderer::peekMaterial(std::size_t slot) const {
    applyConfiguredColor();
    return slot < materials_.size() ? materials_[slot].get() : nullptr;
}

void Renderer::setSharedMaterial(MaterialPtr material) {
    appliedColor_ = configuredColor_;  // an explicit assignment wins over the configured colour
    if (materials_.empty()) materials_.emplace_back();
    materials_[0] = slotOf(std::move(material));
    // Marks slot 0 as shared again, so the next material() call copies the new material instead of
    // handing it out for editing.
    if (!instanced_->empty()) (*instanced_)[0] = false;
    bindingChanged();
}

std::vector<MaterialPtr> Renderer::sharedMaterials() const {
    applyConfiguredColor();
    std::vector<MaterialPtr> out;
    out.reserve(materials_.size());
    for (auto& m : materials_) out.push_back(m.shared());
    return out;
}

void Renderer::setSharedMaterials(std::vector<MaterialPtr> materials) {
    // As in setSharedMaterial(), the configured colour counts as applied, so it does not override
    // the materials given here.
    appliedColor_ = configuredColor_;
    materials_.clear();
    for (auto& m : materials) materials_.push_back(slotOf(std::move(m)));
    instanced_->assign(materials_.size(), false);
    bindingChanged();
}

MaterialPtr Renderer::material() {
    applyConfiguredColor();
    return makeOwn(0);
}

std::vector<MaterialPtr> Renderer::materials() {
    applyConfiguredColor();
    // Only existing slots are copied; unlike material(), this loop does not create slot 0 in an
    // empty list.
    for (std::size_t i = 0; i < materials_.size(); ++i) makeOwn(i);
    return sharedMaterials();
}

bool Renderer::hasInstancedMaterial(std::size_t slot) const {
    applyConfiguredColor();
    return isOwn(slot);
}

// Reading does not go through material() as setColor() does, so it asks for no own copy itself.
// White stands in for a missing material.
Color Renderer::color() const {
    const Material* m = peekMaterial();
    return m ? m->color() : Color::white();
}

void Renderer::setColor(Color c) {
    material()->setColor(c);
}

void Renderer::setSortingOrder(int order) {
    if (order == sortingOrder_) return;
    sortingOrder_ = order;
    bindingChanged();
}

void Renderer::onEnable() {
    RenderWorld::of(engine()).add(*this);
}

void Renderer::onDisable() {
    if (world_) world_->remove(*this);
}

// The renderer's own counter moves even while it is unlisted; the world's counter moves only while
// it is listed.
void Renderer::bindingChanged() const {
    ++bindingVersion_;
    if (world_) world_->bindingChanged();
}

// ---- MeshRenderer --------------------------------------------------------------------------------

MeshRenderer::MeshRenderer(MeshPtr mesh, MaterialPtr material) : Renderer(RendererKind::Mesh) {
    setMesh(std::move(mesh));
    if (material) setSharedMaterial(std::move(material));
}

void MeshRenderer::reflect(TypeBuilder<MeshRenderer>& t) {
    t.base<Renderer>();
    t.field("mesh", &MeshRenderer::primitive_);
    t.field("flatShading", &MeshRenderer::flat_);
    t.field("color", &MeshRenderer::configuredColor_);
}

const MeshPtr& MeshRenderer::mesh() const {
    // The configured fields can be set without a setter, so they are compared with the values last
    // resolved. Going from Box to Sphere fetches the sphere at the next read, and reads after that
    // reuse it.
    if (!fromCode_ && (resolved_ != primitive_ || resolvedFlat_ != flat_)) {
        mesh_ =
            primitive_ == PrimitiveMesh::None ? nullptr : meshes::builtin(primitiveName(primitive_), flat_);
        resolved_ = primitive_;
        resolvedFlat_ = flat_;
    }
    return mesh_;
}

void MeshRenderer::setMesh(MeshPtr mesh) {
    // An equal pointer is skipped only if the current mesh already came from code. Otherwise even
    // a null mesh must go on to set fromCode_, which stops the configured primitive from being
    // resolved.
    if (fromCode_ && mesh == mesh_) return;
    mesh_ = std::move(mesh);
    fromCode_ = true;
    bindingChanged();
}

void MeshRenderer::setPrimitive(PrimitiveMesh p, bool flat) {
    primitive_ = p;
    flat_ = flat;
    fromCode_ = false;
    bindingChanged();
}

// ---- SkinnedMeshRenderer -------------------------------------------------------------------------

SkinnedMeshRenderer::SkinnedMeshRenderer(MeshPtr mesh, MaterialPtr material)
    : Renderer(RendererKind::SkinnedMesh) {
    setSharedMesh(std::move(mesh));
    if (material) setSharedMaterial(std::move(material));
}

void SkinnedMeshRenderer::reflect(TypeBuilder<SkinnedMeshRenderer>& t) {
    t.base<Renderer>();
    t.field("mesh", &SkinnedMeshRenderer::primitive_);
    t.field("inflate", &SkinnedMeshRenderer::inflate_);
    t.field("flatShading", &SkinnedMeshRenderer::flat_);
    t.field("color", &SkinnedMeshRenderer::configuredColor_);
    t.field("blendShapeWeights", &SkinnedMeshRenderer::weights_);
}

const MeshPtr& SkinnedMeshRenderer::sharedMesh() const {
    // Content may write any number; only a positive finite distance makes a shape.
    float inflate = std::isfinite(inflate_) && inflate_ > 0 ? inflate_ : 0;
    // The filtered distance is compared, not the raw field: a NaN never equals anything, so it
    // would cause a new lookup and a version change on every call.
    if (!fromCode_ &&
        (resolvedPrimitive_ != primitive_ || resolvedInflate_ != inflate || resolvedFlat_ != flat_)) {
        if (primitive_ == PrimitiveMesh::None)
            mesh_ = nullptr;
        else if (inflate > 0)
            mesh_ = meshes::builtinInflated(primitiveName(primitive_), inflate, flat_);
        else
            mesh_ = meshes::builtin(primitiveName(primitive_), flat_);
        resolvedPrimitive_ = primitive_;
        resolvedInflate_ = inflate;
        resolvedFlat_ = flat_;
        // Makes refresh() recompute the cached vertices for the new mesh.
        ++deformVersion_;
    }
    // Without a mesh from code, a primitive of None yields null whatever mesh_ holds.
    return fromCode_ || primitive_ != PrimitiveMesh::None ? mesh_ : kNoMesh;
}

void SkinnedMeshRenderer::setSharedMesh(MeshPtr mesh) {
    // Setting the same mesh again returns early and so keeps the current weights.
    if (fromCode_ && mesh == mesh_) return;
    mesh_ = std::move(mesh);
    fromCode_ = true;
    // Weights belong to the old mesh's shapes.
    weights_.clear();
    ++deformVersion_;
    bindingChanged();
}

void SkinnedMeshRenderer::setPrimitive(PrimitiveMesh p, float inflate, bool flat) {
    primitive_ = p;
    // Negative, infinite and NaN distances are stored as 0, the same filter that sharedMesh()
    // applies.
    inflate_ = std::isfinite(inflate) && inflate > 0 ? inflate : 0;
    flat_ = flat;
    fromCode_ = false;
    // Weights are dropped even if the arguments equal the current settings, so callers must set
    // them again afterwards.
    weights_.clear();
    ++deformVersion_;
    bindingChanged();
}

std::size_t SkinnedMeshRenderer::blendShapeCount() const {
    const MeshPtr& m = sharedMesh();
    // Without a mesh the count is 0, so the index checks below refuse every index.
    return m ? m->blendShapeCount() : 0;
}

float SkinnedMeshRenderer::getBlendShapeWeight(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= blendShapeCount()) {
        Log::warning(where(*this) + ": no blend shape " + std::to_string(index));
        return 0;
    }
    // weights_ may be shorter than the shape list; a shape without an entry has weight 0.
    return static_cast<std::size_t>(index) < weights_.size() ? weights_[index] : 0.0f;
}

void SkinnedMeshRenderer::setBlendShapeWeight(int index, float weight) {
    if (index < 0 || static_cast<std::size_t>(index) >= blendShapeCount()) {
        Log::warning(where(*this) + ": no blend shape " + std::to_string(index));
        return;
    }
    if (!std::isfinite(weight)) {
        Log::warning(where(*this) + ": blend shape weight is not a finite number");
        return;
    }
    // Setting index 2 on an empty list gives three entries, the first two at 0. If the new weight
    // is 0 as well, the next line returns without a version change, because missing entries
    // already counted as 0.
    if (weights_.size() <= static_cast<std::size_t>(index)) weights_.resize(index + 1, 0.0f);
    if (weights_[index] == weight) return;
    weights_[index] = weight;
    ++deformVersion_;
}

// An unknown name returns false without a log line. True means that the name was found; the weight
// still passes the finite check of the index overload.
bool SkinnedMeshRenderer::setBlendShapeWeight(std::string_view name, float weight) {
    const MeshPtr& m = sharedMesh();
    int index = m ? m->blendShapeIndex(name) : -1;
    if (index < 0) return false;
    setBlendShapeWeight(index, weight);
    return true;
}

bool SkinnedMeshRenderer::deformed() const {
    // Weights beyond the mesh's shapes have no effect: {0, 0, 50} on a mesh with two shapes is not
    // deformed.
    std::size_t n = std::min(weights_.size(), blendShapeCount());
    for (std::size_t i = 0; i < n; ++i)
        if (weights_[i] != 0) return true;
    return false;
}

std::uint64_t SkinnedMeshRenderer::deformVersion() const {
    // An edit of the mesh itself also changes the deformed geometry.
    const MeshPtr& m = sharedMesh();
    // A null mesh counts as version 0, which differs from a new mesh's starting version of 1.
    std::uint64_t meshVersion = m ? m->version() : 0;
    if (meshVersion != seenMeshVersion_) {
        seenMeshVersion_ = meshVersion;
        ++deformVersion_;
    }
    return deformVersion_;
}

void SkinnedMeshRenderer::refresh() const {
    // deformVersion() comes first because it resolves a changed primitive and notices mesh edits,
    // both of which can raise the number compared here. Reading positions and then normals of an
    // unchanged renderer computes them once.
    std::uint64_t version = deformVersion();
    if (cachedVersion_ == version) return;
    cachedVersion_ = version;
    const MeshPtr& m = sharedMesh();
    if (!m) {
        positions_->clear();
        normals_->clear();
        return;
    }
    m->applyBlendShapes(weights_.data(), weights_.size(), positions_, normals_);
}

// The reference points into the cache, so a later read after a version change overwrites its
// contents.
const std::vector<Vec3>& SkinnedMeshRenderer::deformedPositions() const {
    refresh();
    return positions_;
}

const std::vector<Vec3>& SkinnedMeshRenderer::deformedNormals() const {
    refresh();
    return normals_;
}

}  // namespace anvil
