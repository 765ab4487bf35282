// ParticleRenderer settings.
#include "engine/render/particle_renderer.h"

namespace anvil {

// Exposes the particle drawing settings to the reflection system, with the render modes by name
// and the fields added to those of the base Renderer.
const EnumInfo& reflectEnum(ParticleRenderMode) {
    return enumNames<ParticleRenderMode>(
        "ParticleRenderMode",
        {{"Billboard", ParticleRenderMode::Billboard}, {"Stretched", ParticleRenderMode::Stretched}});
}

void ParticleRenderer::reflect(TypeBuilder<ParticleRenderer>& t) {
    t.base<Renderer>();
    t.field("renderMode", &ParticleRenderer::mode_);
    t.field("velocityScale", &ParticleRenderer::velocityScale_);
    // This member is inherited; Renderer applies it to its own copy of material slot 0.
    t.field("color", &ParticleRenderer::configuredColor_);
}

}  // namespace anvil
