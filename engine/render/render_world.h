// RenderWorld: the engine's registry of what is drawn. Renderers, blob shadows, lights and cameras add
// themselves while they are enabled on an active object and remove themselves when they stop, so
// the GL backend walks only live, enabled things each frame: one flat vector of pointers per kind,
// no lookups, no allocation.
//
// Batching: `version()` changes whenever a list changes or a listed renderer's materials, mesh or
// sorting order are reassigned; a backend can keep its material/mesh batches until it moves. Within
// a batch, Material::version(), Mesh::version(), SkinnedMeshRenderer::deformVersion() and
// TextMesh::version() say what to refresh. Transforms, colours and `visible` are read every frame.
//
// Lists are unordered (removal swaps the last entry in). Pointers in them are valid until the
// next change of the version; do not keep them across frames.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/module.h"

namespace anvil {

class Engine;
class Renderer;
class MeshRenderer;
class SkinnedMeshRenderer;
class SpriteRenderer;
class LineRenderer;
class TextMesh;
class ParticleRenderer;
class ParticleSystem;
class BlobShadow;
class Light;
class Camera;

class RenderWorld : public Module {
public:
    RenderWorld() = default;
    ~RenderWorld() override;
    RenderWorld(const RenderWorld&) = delete;
    RenderWorld& operator=(const RenderWorld&) = delete;

    // The engine's registry (added on first use). It also becomes the engine's main camera source.
    static RenderWorld& of(Engine& engine);
    // The registry of an engine, or null when nothing was ever registered there.
    static RenderWorld* find(const Engine& engine);

    const std::vector<MeshRenderer*>& meshRenderers() const { return meshes_; }
    const std::vector<SkinnedMeshRenderer*>& skinnedMeshRenderers() const { return skinned_; }
    const std::vector<SpriteRenderer*>& spriteRenderers() const { return sprites_; }
    const std::vector<LineRenderer*>& lineRenderers() const { return lines_; }
    const std::vector<TextMesh*>& texts() const { return texts_; }
    const std::vector<ParticleRenderer*>& particleRenderers() const { return particles_; }
    const std::vector<BlobShadow*>& blobShadows() const { return shadows_; }
    const std::vector<Light*>& lights() const { return lights_; }
    const std::vector<Camera*>& cameras() const { return cameras_; }
    // Every enabled particle system of the engine (simulated by the animation layer), with or
    // without a ParticleRenderer; draw those with particles().
    const std::vector<ParticleSystem*>& particleSystems() const;
    std::size_t rendererCount() const;

    // The camera that supplies the main view: of the enabled cameras marked main (Camera::setMain
    // or the tag "MainCamera"), the one enabled first. Null when there is none.
    Camera* mainCamera() const;

    std::uint64_t version() const { return version_; }

    // Called by the components themselves.
    void add(Renderer& r);
    void remove(Renderer& r);
    void add(BlobShadow& s);
    void remove(BlobShadow& s);
    void add(Light& l);
    void remove(Light& l);
    void add(Camera& c);
    void remove(Camera& c);
    void bindingChanged() { ++version_; }

private:
    void attach(Engine& engine);
    Engine* engine_ = nullptr;
    std::vector<MeshRenderer*> meshes_;
    std::vector<SkinnedMeshRenderer*> skinned_;
    std::vector<SpriteRenderer*> sprites_;
    std::vector<LineRenderer*> lines_;
    std::vector<TextMesh*> texts_;
    std::vector<ParticleRenderer*> particles_;
    std::vector<BlobShadow*> shadows_;
    std::vector<Light*> lights_;
    std::vector<Camera*> cameras_;
    std::uint64_t version_ = 1;
    std::uint64_t nextCameraSerial_ = 1;
};

}  // namespace anvil
