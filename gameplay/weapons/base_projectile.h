// BaseProjectile: every fired object. It flies along FlyingVector at Speed, reacts to the first
// collider that enters its trigger volume (hit effects, the IBlowable blast), and is removed
// DelayBeforeDestroy seconds after the hit, or after DestroyAfterTimeIfNoCollision seconds without
// one. Shots come from the gameplay pool: "removing" one returns it there, and each time it is
// put into play it starts over (the launch is its first-active step).
#pragma once

#include "engine/anim/particle_system.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/collider.h"

namespace Weapons::Base {

class BaseProjectile : public anvil::Component {
    ANVIL_COMPONENT_NOCOPY(BaseProjectile)
public:
    static void reflect(anvil::TypeBuilder<BaseProjectile>& t);

    // Configured.
    float Speed = 10;
    anvil::Ref<anvil::ParticleSystem> PreImpactVfx;
    anvil::Ref<anvil::ParticleSystem> PostImpactVfx;
    anvil::AssetRef<anvil::GameObject> DestroyVFX;
    anvil::AssetRef<anvil::GameObject> HitVFX;
    float PostImpactScale = 3;
    float ScaleDuration = 0.5f;
    float DelayBeforeDestroy = 3;
    float DestroyAfterTimeIfNoCollision = 4;

    bool IsActivated() const { return *_isActivated; }
    bool CanMove() const { return *_canMove; }
    anvil::Vec3 FlyingVector() const { return *_flyingVector; }
    anvil::RoutineId TimerRoutine() const { return *_timerRoutine; }
    // In play: launched and not yet removed.
    bool Live() const { return *_live; }

    // Stores the flight direction; called by the weapon before the projectile goes into play.
    virtual void Init(anvil::Vec3 aFlyingVector);
    // Removal with the destroy effect, from any state.
    void ForceDestroy();

    // Raised once per flight when the projectile is removed (or destroyed with its scene).
    anvil::Transient<anvil::Event<BaseProjectile*>> Destroyed;

protected:
    // The first-active step of each flight.
    virtual void OnLaunch();
    // Each collider that enters the trigger volume; subclasses run the base first.
    virtual void OnProjectileTriggerEnter(anvil::Collider& aOther);
    virtual void Move();
    // After a move from aFrom: back to the first place on the way that touches a collider.
    void StopAtFirstContact(anvil::Vec3 aFrom);
    virtual void StopMovement();
    virtual void CreateHitVFX();
    virtual void SwitchParticles();
    virtual anvil::RoutineId StartDestroyTimer();
    virtual void SpawnDestroyVFX();
    virtual anvil::Routine KillVFX(float aDelay);
    // Puts the run-time state back for a new flight (the pool reuses copies); subclasses that keep
    // state of their own reset it here after the base.
    virtual void ResetForLaunch();

    // Ends the flight: Destroyed, then back to the pool (or destroyed when not pooled).
    void Remove();

    void onCreate() override;
    void onEnable() override;
    void onUpdate() override;
    void onLateUpdate() override;
    void onTriggerEnter(anvil::Collider& aOther) override;
    void onDestroy() override;

    anvil::Transient<bool> _isActivated;
    anvil::Transient<bool> _canMove;
    anvil::Transient<anvil::Vec3> _flyingVector;
    anvil::Transient<anvil::RoutineId> _timerRoutine;

private:
    anvil::Routine Lifetime();

    anvil::Transient<bool> _live;
    anvil::Transient<bool> _removeAtEndOfFrame;
    anvil::Transient<anvil::Vec3> _postImpactRestScale;
    anvil::Transient<anvil::Ref<anvil::GameObject>> _hitEffect;
};

}  // namespace Weapons::Base

namespace Weapons::Firestorm {

// Firestorm's shot: the base projectile, and what it touches is set on fire.
class FirestormProjectile : public Base::BaseProjectile {
    ANVIL_COMPONENT(FirestormProjectile)
public:
    static void reflect(anvil::TypeBuilder<FirestormProjectile>& t) { t.base<BaseProjectile>(); }

protected:
    void OnProjectileTriggerEnter(anvil::Collider& aOther) override;
};

}  // namespace Weapons::Firestorm
