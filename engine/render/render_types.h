// Registers the render layer's components (MeshRenderer, SkinnedMeshRenderer, SpriteRenderer,
// LineRenderer, TextMesh, ParticleRenderer, Camera, Light) and data assets (Material,
// SpriteAtlas) with a type registry, so content can configure them by name.
#pragma once

namespace anvil {

class TypeRegistry;

void registerEngineRenderTypes(TypeRegistry& registry);

}  // namespace anvil
