// The render layer's view of the particle systems that engine/anim simulates.
#include "engine/anim/particle_system.h"
#include "engine/anim/particle_world.h"
#include "engine/core/engine.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/render_world.h"

namespace anvil {

ParticleSystem* ParticleRenderer::system() const {
    return getComponent<ParticleSystem>();
}

const std::vector<ParticleSystem*>& RenderWorld::particleSystems() const {
    static const std::vector<ParticleSystem*> kNone;
    ParticleWorld* particles = engine_ ? engine_->module<ParticleWorld>() : nullptr;
    return particles ? particles->systems() : kNone;
}

}  // namespace anvil
