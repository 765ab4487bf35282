// Registration of the render layer's component and data-asset types.
#include "engine/render/render_types.h"

#include "engine/content/reflect.h"
#include "engine/render/blob_shadow.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_mesh.h"

namespace anvil {

// Makes the render layer's types known to the registry it is given, data assets first and
// components after. Only types are named; no component or asset is created here. The base Renderer
// is not registered itself: concrete types such as MeshRenderer take in its fields through
// t.base<Renderer>() in their reflect functions.
void registerEngineRenderTypes(TypeRegistry& registry) {
    registry.addDataAsset<Material>();
    registry.addDataAsset<SpriteAtlas>();
    registry.addComponent<MeshRenderer>();
    registry.addComponent<SkinnedMeshRenderer>();
    registry.addComponent<SpriteRenderer>();
    registry.addComponent<LineRenderer>();
    registry.addComponent<TextMesh>();
    registry.addComponent<ParticleRenderer>();
    registry.addComponent<Camera>();
    registry.addComponent<Light>();
    registry.addComponent<BlobShadow>();
}

}  // namespace anvil
