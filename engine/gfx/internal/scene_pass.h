// ScenePass: draws the engine's RenderWorld for each enabled camera (ascending depth): the sky
// or clear, opaque meshes batched by mesh, material texture and blend (one instanced draw each,
// so every box of a level that shares a mesh is one call), blend-shaped meshes, blob shadows,
// transparent meshes back to front, sprites, 3D text, line beams and particles as instanced
// billboards. Meshes are lit by the main directional light with ambient and soft (wrapped) shading.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/camera_math.h"
#include "engine/core/math.h"
#include "engine/gfx/frame_stats.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/texture_cache.h"

namespace anvil {

class Mesh;
class Material;
class RenderWorld;
class Camera;
class SkinnedMeshRenderer;

class ScenePass {
public:
    ScenePass();
    ~ScenePass();
    // Fonts for 3D text are read from <assetRoot>/fonts.
    bool init(TextureCache& textures, const std::string& assetRoot, std::string* error);

    using SkyDrawer = std::function<void(Color clearColor)>;
    // Draws every camera of `world`; returns false when there is no enabled camera (nothing drawn).
    bool draw(RenderWorld& world, int width, int height, const SkyDrawer& sky, FrameStats& stats);
    // GPU copies of meshes no longer used anywhere are freed.
    void collectGarbage();
    std::size_t cachedMeshCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace anvil
