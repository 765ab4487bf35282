// Registers the anim layer's components (ParticleSystem, Animator) with a type registry, so
// content can configure them by name.
#pragma once

namespace anvil {

class TypeRegistry;

void registerEngineAnimTypes(TypeRegistry& registry);

}  // namespace anvil
