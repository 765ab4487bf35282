// Registration of the anim layer's component types.
#include "engine/anim/anim_types.h"

#include "engine/anim/animator.h"
#include "engine/anim/particle_system.h"
#include "engine/content/reflect.h"

namespace anvil {

void registerEngineAnimTypes(TypeRegistry& registry) {
    registry.addComponent<ParticleSystem>();
    registry.addComponent<Animator>();
}

}  // namespace anvil
