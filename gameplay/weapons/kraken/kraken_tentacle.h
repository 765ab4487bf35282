// The Kraken Way tentacle: it rises out of boiling water where the shot landed
// (KrakenAppearEffect), turns toward the nearest enemy around it (KrakenEnemyFinder) and attacks
// while one is near (KrakenAnimatorController); any ragdoll muscle its colliders touch is knocked
// flying and the ragdoll goes dead (KrakenTentacle). After a while it sinks back and is removed
// (KrakenDissapearEffect), sooner when the weapon retires it.
#pragma once

#include <vector>

#include "engine/anim/animator.h"
#include "engine/anim/particle_system.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/layers.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/collider.h"

namespace Weapons::Kraken_Way {

class KrakenTentacle : public anvil::Component {
    ANVIL_COMPONENT(KrakenTentacle)
public:
    static void reflect(anvil::TypeBuilder<KrakenTentacle>&) {}
    static constexpr float kKnockSpeed = 30;

protected:
    void onTriggerEnter(anvil::Collider& aOther) override;
    void onCollisionEnter(const anvil::Collision& aCollision) override;

private:
    void Knock(const anvil::Collider& aOther);
};

class KrakenEnemyFinder : public anvil::Component {
    ANVIL_COMPONENT(KrakenEnemyFinder)
public:
    static void reflect(anvil::TypeBuilder<KrakenEnemyFinder>&) {}
    static constexpr float kRadius = 2.5f;

    anvil::Transient<anvil::Event<>> EnemiesFound;
    anvil::Transient<anvil::Event<>> EnemiesNotFound;

protected:
    void onCreate() override;
    void onUpdate() override;

private:
    anvil::Transient<anvil::LayerMask> _enemyLayer;
};

class KrakenAnimatorController : public anvil::Component {
    ANVIL_COMPONENT(KrakenAnimatorController)
public:
    static void reflect(anvil::TypeBuilder<KrakenAnimatorController>& t);

    anvil::Ref<anvil::Animator> _animator;
    anvil::Ref<KrakenEnemyFinder> _enemyFinder;

    void EnemiesFoundHandler();
    void EnemiesNotFoundHandler();

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class KrakenAppearEffect : public anvil::Component {
    ANVIL_COMPONENT(KrakenAppearEffect)
public:
    static void reflect(anvil::TypeBuilder<KrakenAppearEffect>& t);

    anvil::Ref<anvil::Transform> _cachedWater;
    anvil::Ref<anvil::ParticleSystem> _boilingWater;
    std::vector<anvil::Vec3> _tentacleMaxSizes;
    anvil::Ref<anvil::Transform> _tentacle;
    float _durationScaling = 0.5f;
    anvil::Vec3 _waterMaxScale{1, 1, 1};

protected:
    void onStart() override;
};

class KrakenDissapearEffect : public anvil::Component {
    ANVIL_COMPONENT(KrakenDissapearEffect)
public:
    static void reflect(anvil::TypeBuilder<KrakenDissapearEffect>& t);

    float _delayBeforeDestroy = 3;
    anvil::Ref<anvil::Transform> _cachedWater;
    anvil::Ref<anvil::Transform> _tentacle;

    // Sinks at once, whatever is left of the wait.
    void ForceDissapear();
    bool Dissapearing() const { return *_shrinking; }

    anvil::Transient<anvil::Event<KrakenDissapearEffect*>> Destroyed;

protected:
    void onStart() override;
    void onDestroy() override;

private:
    anvil::Routine WaitThenShrink();
    void Shrink();

    anvil::Transient<anvil::RoutineId> _wait;
    anvil::Transient<bool> _shrinking;
    anvil::Transient<bool> _raised;
};

// Configuration only: which colliders are the tentacle's, and whether it may hurt.
class KrakenDamageController : public anvil::Component {
    ANVIL_COMPONENT(KrakenDamageController)
public:
    static void reflect(anvil::TypeBuilder<KrakenDamageController>& t) {
        t.field("_tentacles", &KrakenDamageController::_tentacles);
        t.field("_canDamage", &KrakenDamageController::_canDamage);
    }
    std::vector<anvil::Ref<KrakenTentacle>> _tentacles;
    bool _canDamage = true;
};

}  // namespace Weapons::Kraken_Way
