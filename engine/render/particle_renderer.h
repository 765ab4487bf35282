// ParticleRenderer: how the ParticleSystem on the same object is drawn (material, billboard mode).
// A particle system without one is drawn with the backend's default particle material.
#pragma once

#include "engine/render/renderer.h"

namespace anvil {

class ParticleSystem;

enum class ParticleRenderMode { Billboard, Stretched };
const EnumInfo& reflectEnum(ParticleRenderMode);

class ParticleRenderer : public Renderer {
    ANVIL_COMPONENT(ParticleRenderer)
public:
    ParticleRenderer() : Renderer(RendererKind::Particles) {}
    ParticleRenderer(const ParticleRenderer&) = default;

    ParticleRenderMode renderMode() const { return mode_; }
    void setRenderMode(ParticleRenderMode m) { mode_ = m; }
    // Stretched mode: length along the velocity per unit of speed.
    float velocityScale() const { return velocityScale_; }
    void setVelocityScale(float s) { velocityScale_ = s; }
    // The system on this object (null when there is none).
    ParticleSystem* system() const;

    static void reflect(TypeBuilder<ParticleRenderer>& t);

private:
    ParticleRenderMode mode_ = ParticleRenderMode::Billboard;
    float velocityScale_ = 0.1f;
};

}  // namespace anvil
