// Bluestar: the weapon throws a star that stops at its first contact, then grows its trigger
// sphere step by step and swallows every consumable object the sphere reaches (enemies through
// their physics pull, props through ConsumeKinematicBodyBehaviour). At most
// `_maxActiveProjectiles` stars live at once; a newer shot retires the oldest.
#pragma once

#include <vector>

#include "engine/anim/particle_system.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/tween/ease.h"
#include "gameplay/interfaces/hit_interfaces.h"
#include "gameplay/player/hand_animation.h"
#include "gameplay/weapons/base_projectile.h"
#include "gameplay/weapons/base_weapon.h"

namespace Bluestar {

class BluestarWeapon : public Weapons::Base::BaseWeapon {
    ANVIL_COMPONENT(BluestarWeapon)
public:
    static void reflect(anvil::TypeBuilder<BluestarWeapon>& t);

    anvil::Ref<Player::HandAnimation> _handAnimation;
    anvil::Ref<anvil::ParticleSystem> _viewBluestar;
    int _maxActiveProjectiles = 2;
    float _scaleDuration = 0.5f;

    void StartShooting() override;
    // Live stars, oldest first.
    const std::vector<anvil::Ref<anvil::GameObject>>& ActiveProjectiles() const { return *_activeProjectiles; }

private:
    anvil::Routine Shoot();
    void ProjectileDestroyedHandler(Weapons::Base::BaseProjectile* aProjectile);

    anvil::Transient<std::vector<anvil::Ref<anvil::GameObject>>> _activeProjectiles;
};

class BluestarProjectile : public Weapons::Base::BaseProjectile {
    ANVIL_COMPONENT(BluestarProjectile)
public:
    static void reflect(anvil::TypeBuilder<BluestarProjectile>& t);

    anvil::Ref<anvil::SphereCollider> _collider;
    float _expandColliderBy = 1;
    float _maxExpandedColiderRadius = 10;
    float _delayBeforeExpand = 0.1f;

    bool IsColliderExpanded() const { return *_isColliderExpanded; }

protected:
    void onCreate() override;
    void OnProjectileTriggerEnter(anvil::Collider& aOther) override;
    void ResetForLaunch() override;

private:
    anvil::Routine Expand();

    anvil::Transient<bool> _isColliderExpanded;
    anvil::Transient<float> _startRadius;
};

// A prop the star swallows without physics: it flies into the star, turning and shrinking, and
// is destroyed when it arrives.
class ConsumeKinematicBodyBehaviour : public anvil::Component, public Interfaces::IConsumable {
    ANVIL_COMPONENT(ConsumeKinematicBodyBehaviour)
public:
    static void reflect(anvil::TypeBuilder<ConsumeKinematicBodyBehaviour>& t);

    float _duration = 0.5f;
    anvil::Vec3 _rotation{180, 180, 180};
    anvil::Vec3 _scaleTo{0, 0, 0};
    anvil::Ease _easing = anvil::Ease::InOutCirc;
    anvil::Ref<anvil::Rigidbody> _rigidbody;

    void Consume(anvil::Transform& aConsumingPoint) override;
    bool IsConsumed() const { return *_isConsumed; }

private:
    anvil::Transient<bool> _isConsumed;
};

}  // namespace Bluestar
