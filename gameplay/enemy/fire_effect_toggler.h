// FireEffectToggler: the burning reaction (IFireable). The first Fire() slackens the ragdoll, kills
// the enemy, shows the crying face, lights the fire effects on the body and shakes it briefly.
#pragma once

#include <vector>

#include "engine/anim/particle_system.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/ragdoll.h"
#include "engine/render/sprite_atlas.h"
#include "engine/render/sprite_renderer.h"
#include "gameplay/interfaces/hit_interfaces.h"

namespace Enemy {

class Enemy;

class FireEffectToggler : public anvil::Component, public Interfaces::IFireable {
    ANVIL_COMPONENT(FireEffectToggler)
public:
    static void reflect(anvil::TypeBuilder<FireEffectToggler>& t);

    anvil::Ref<anvil::RagdollController> _pm;
    anvil::Ref<Enemy> _enemy;
    std::vector<anvil::Ref<anvil::ParticleSystem>> _fireEffect;
    anvil::Ref<anvil::SpriteRenderer> _spriteRenderer;
    anvil::SpriteRef _cryFace;
    float shakeDuration = 0.5f;  // shake budget
    float shakeAmount = 0.1f;
    float decreaseFactor = 2;

    void Fire() override;
    bool Fired() const { return *_isOriginalPosTook; }
    bool Shaking() const { return *_canShake; }

protected:
    void onUpdate() override;

private:
    anvil::Transient<anvil::Vec3> _originalPosition;
    anvil::Transient<bool> _isOriginalPosTook;
    anvil::Transient<bool> _canShake;
    anvil::Transient<float> _shakeLeft;
};

}  // namespace Enemy
