// The beams of Rainbow Blast. LaserBeam draws a textured line from the hand to what it hits and
// acts on it every frame (head change, swell, box push, blast). ParticleLaserBeam draws the beam
// as a row of particles and freezes or burns what it hits; after release it dissolves where it is.
// Both pass through ragdoll bodies (the enemies' character colliders stop them instead).
#pragma once

#include <vector>

#include "engine/anim/particle_system.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/physics_types.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"

namespace Weapons::Rainbow_Blast {

// What the beams may hit: every layer but the ragdoll's and the player's own body (the beam
// starts inside the player's capsule), and no trigger volumes.
anvil::LayerMask BeamRayMask(anvil::LayerMask aRagdollLayer);
bool CastBeam(anvil::Engine& aEngine, anvil::Vec3 aFrom, anvil::Vec3 aDirection, float aMaxLength,
              anvil::LayerMask aMask, anvil::RaycastHit& aHit);

class LaserBeam : public anvil::Component {
    ANVIL_COMPONENT(LaserBeam)
public:
    static void reflect(anvil::TypeBuilder<LaserBeam>& t);

    anvil::Ref<anvil::GameObject> HitEffect;
    float HitOffset = 0;
    bool useLaserRotation = false;
    float MaxLength = 30;
    float MainTextureLength = 1;
    float NoiseTextureLength = 1;
    anvil::Vec4 Length{1, 1, 1, 1};

    void DisablePrepare();
    anvil::LineRenderer* Laser() const { return _laser->get(); }
    bool Stopping() const { return *_updateSaver; }

protected:
    void onStart() override;
    void onUpdate() override;

private:
    anvil::Transient<anvil::Ref<anvil::LineRenderer>> _laser;
    anvil::Transient<bool> _laserSaver;
    anvil::Transient<bool> _updateSaver;
    anvil::Transient<std::vector<anvil::Ref<anvil::ParticleSystem>>> _effects;
    anvil::Transient<std::vector<anvil::Ref<anvil::ParticleSystem>>> _hit;
    anvil::Transient<anvil::LayerMask> _ragdollLayer;
};

class ParticleLaserBeam : public anvil::Component {
    ANVIL_COMPONENT(ParticleLaserBeam)
public:
    static void reflect(anvil::TypeBuilder<ParticleLaserBeam>& t);

    bool _ice = false;
    bool _fire = false;
    float laserScale = 1;
    anvil::Color laserColor = anvil::Color::white();
    anvil::Ref<anvil::GameObject> HitEffect;
    anvil::Ref<anvil::GameObject> FlashEffect;
    float HitOffset = 0;
    float MaxLength = 30;
    // Width of each particle of the row (its length is 2 x laserScale).
    float particleWidth = 0.2f;

    void DisablePrepare();
    int ParticleCount() const { return *_particleCount; }
    float DissolveTimer() const { return *_dissovleTimer; }
    bool Dissolving() const { return *_startDissovle; }
    anvil::ParticleSystem* LaserPS() const { return _laserPS->get(); }
    const anvil::MaterialPtr& LaserMaterial() const { return *_laserMat; }
    // Particles in a row of beam length `aLength` with spacing 2 x `aScale`.
    static int RowCount(float aLength, float aScale);
    // Speed given to the row's particles so the stretched billboards know their direction; so
    // slow that they do not visibly drift before the next rebuild.
    static constexpr float kCrawl = 1e-3f;

protected:
    void onStart() override;
    void onUpdate() override;

private:
    void RebuildRow(float aLength);

    anvil::Transient<bool> _updateSaver;
    anvil::Transient<anvil::Ref<anvil::ParticleSystem>> _laserPS;
    anvil::Transient<std::vector<anvil::Ref<anvil::ParticleSystem>>> _flash;
    anvil::Transient<std::vector<anvil::Ref<anvil::ParticleSystem>>> _hitEffects;
    anvil::Transient<anvil::MaterialPtr> _laserMat;
    anvil::Transient<int> _particleCount;
    anvil::Transient<std::vector<anvil::Particle>> _particles;
    anvil::Transient<float> _dissovleTimer;
    anvil::Transient<bool> _startDissovle;
    anvil::Transient<anvil::LayerMask> _ragdollLayer;
};

}  // namespace Weapons::Rainbow_Blast
