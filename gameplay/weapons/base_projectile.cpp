// BaseProjectile: flight, first hit, effects and removal.
#include "gameplay/weapons/base_projectile.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"
#include "gameplay/interfaces/hit_interfaces.h"
#include "gameplay/weapons/object_pool.h"
#include "ui/sound.h"

namespace Weapons::Base {

void BaseProjectile::reflect(anvil::TypeBuilder<BaseProjectile>& t) {
    t.field("Speed", &BaseProjectile::Speed);
    t.field("PreImpactVfx", &BaseProjectile::PreImpactVfx);
    t.field("PostImpactVfx", &BaseProjectile::PostImpactVfx);
    t.field("DestroyVFX", &BaseProjectile::DestroyVFX);
    t.field("HitVFX", &BaseProjectile::HitVFX);
    t.field("PostImpactScale", &BaseProjectile::PostImpactScale);
    t.field("ScaleDuration", &BaseProjectile::ScaleDuration);
    t.field("DelayBeforeDestroy", &BaseProjectile::DelayBeforeDestroy);
    t.field("DestroyAfterTimeIfNoCollision", &BaseProjectile::DestroyAfterTimeIfNoCollision);
}

void BaseProjectile::onCreate() {
    if (anvil::ParticleSystem* post = PostImpactVfx.get())
        *_postImpactRestScale = post->transform().localScale();
}

void BaseProjectile::Init(anvil::Vec3 aFlyingVector) {
    *_flyingVector = aFlyingVector;
}

void BaseProjectile::onEnable() {
    ResetForLaunch();
    OnLaunch();
}

void BaseProjectile::ResetForLaunch() {
    *_isActivated = false;
    *_canMove = false;
    *_removeAtEndOfFrame = false;
    *_timerRoutine = {};
    if (anvil::ParticleSystem* post = PostImpactVfx.get()) {
        anvil::tween::killAll(post->transform());
        post->stop(true, anvil::ParticleStopBehavior::StopEmittingAndClear);
        post->transform().setLocalScale(*_postImpactRestScale);
    }
}

void BaseProjectile::OnLaunch() {
    *_live = true;
    *_canMove = true;
    if (anvil::ParticleSystem* pre = PreImpactVfx.get()) pre->play();
    *_timerRoutine = StartDestroyTimer();
}

void BaseProjectile::onUpdate() {
    if (*_canMove) Move();
}

void BaseProjectile::Move() {
    const anvil::Vec3 from = transform().position();
    transform().translate(*_flyingVector * Speed * engine().time().deltaTime(), anvil::Space::Self);
    StopAtFirstContact(from);
}

// The physics step only sees where the shot is after each frame's move: a long frame (a slow
// device, or a hitch: the window's frame time goes up to 0.1 s) moves a fast shot further than
// its own size, and it can pass clean through an enemy that stands between two frames' places, so
// the same shot at the same target misses every time. The path is checked in steps of the shot's
// radius, and the shot stops where it first touches something it collides with; the physics step
// then reports the contact as it would have.
void BaseProjectile::StopAtFirstContact(anvil::Vec3 aFrom) {
    const auto* sphere = getComponent<anvil::SphereCollider>();
    if (!sphere || !sphere->enabled()) return;
    const anvil::Vec3 to = transform().position();
    const anvil::Vec3 scale = glm::abs(transform().lossyScale());
    const float radius = sphere->radius() * std::max({scale.x, scale.y, scale.z});
    const float length = glm::distance(aFrom, to);
    if (!(radius > 0) || !(length > radius)) return;
    auto& physics = anvil::PhysicsWorld::of(engine());
    const anvil::LayerMask mask = physics.collisionMatrix().maskOf(gameObject().layer());
    const anvil::Vec3 offset = sphere->worldCenter() - to;
    // What it already touches where it starts is not new: a shot that flies on through what it
    // does not react to is not held back by it.
    anvil::Collider* touching[8];
    const int already =
        physics.overlapSphere(aFrom + offset, radius, touching, mask, anvil::QueryTriggers::Ignore);
    const int steps = int(std::ceil(length / radius));
    anvil::Collider* found[8];
    for (int i = 1; i < steps; ++i) {
        const anvil::Vec3 at = aFrom + (to - aFrom) * (float(i) / float(steps));
        const int n = physics.overlapSphere(at + offset, radius, found, mask, anvil::QueryTriggers::Ignore);
        for (int k = 0; k < n; ++k)
            if (std::find(touching, touching + already, found[k]) == touching + already) {
                transform().setPosition(at);
                return;
            }
    }
}

void BaseProjectile::onTriggerEnter(anvil::Collider& aOther) {
    if (!*_live) return;
    OnProjectileTriggerEnter(aOther);
}

void BaseProjectile::OnProjectileTriggerEnter(anvil::Collider& aOther) {
    if (*_isActivated) return;
    *_isActivated = true;
    Korvel::Sound::PlayAt(Korvel::Sfx::Hit, transform().position());
    stopRoutine(*_timerRoutine);
    if (auto* blowable = Interfaces::FindHitInterface<Interfaces::IBlowable>(aOther.gameObject())) {
        blowable->Explode();
        *_removeAtEndOfFrame = true;  // like a destruction: it takes effect at the end of the frame
    }
    CreateHitVFX();
    SwitchParticles();
    StopMovement();
    startRoutine(KillVFX(DelayBeforeDestroy));
}

void BaseProjectile::StopMovement() {
    *_canMove = false;
}

void BaseProjectile::CreateHitVFX() {
    anvil::GameObject* prefab = HitVFX.get();
    if (!prefab) return;
    anvil::ParticleSystem* parent = PostImpactVfx.get() ? PostImpactVfx.get() : PreImpactVfx.get();
    anvil::Transform* at = parent ? &parent->transform() : &transform();
    auto& pool = Core::GameplayPool::of(engine());
    anvil::GameObject& effect = pool.Spawn(*prefab, at->position(), at->rotation(), at);
    pool.ReturnAfter(effect, 1);
    *_hitEffect = anvil::Ref(&effect);
}

void BaseProjectile::SwitchParticles() {
    if (anvil::ParticleSystem* pre = PreImpactVfx.get()) pre->stop();
    if (anvil::ParticleSystem* post = PostImpactVfx.get()) {
        post->play();
        anvil::tween::scale(post->transform(), anvil::Vec3(PostImpactScale), ScaleDuration)
            .setEase(anvil::Ease::InOutBounce);
    }
}

anvil::RoutineId BaseProjectile::StartDestroyTimer() {
    return startRoutine(Lifetime());
}

anvil::Routine BaseProjectile::Lifetime() {
    co_await anvil::Wait::Seconds(DestroyAfterTimeIfNoCollision);
    Remove();
}

anvil::Routine BaseProjectile::KillVFX(float aDelay) {
    co_await anvil::Wait::Seconds(aDelay);
    SpawnDestroyVFX();
    Remove();
}

void BaseProjectile::SpawnDestroyVFX() {
    anvil::GameObject* prefab = DestroyVFX.get();
    if (!prefab) return;
    auto& pool = Core::GameplayPool::of(engine());
    anvil::GameObject& effect = pool.Take(*prefab, transform().position(), anvil::Quat(1, 0, 0, 0));
    effect.transform().setLocalScale(anvil::Vec3(PostImpactScale));
    pool.Activate(effect);
    pool.ReturnAfter(effect, 1);
}

void BaseProjectile::ForceDestroy() {
    StopMovement();
    startRoutine(KillVFX(0));
}

void BaseProjectile::onLateUpdate() {
    if (*_removeAtEndOfFrame) Remove();
}

void BaseProjectile::Remove() {
    if (!*_live) return;
    *_live = false;
    *_canMove = false;
    *_removeAtEndOfFrame = false;
    stopAllRoutines();
    // A hit effect still parented here goes back on its own, not with the projectile.
    auto& pool = Core::GameplayPool::of(engine());
    if (anvil::GameObject* hit = _hitEffect->get(); hit && hit->transform().isChildOf(transform()))
        pool.Return(*hit);
    *_hitEffect = nullptr;
    Destroyed->invoke(this);
    pool.Return(gameObject());
}

void BaseProjectile::onDestroy() {
    if (!*_live) return;
    *_live = false;
    Destroyed->invoke(this);
}

}  // namespace Weapons::Base

namespace Weapons::Firestorm {

void FirestormProjectile::OnProjectileTriggerEnter(anvil::Collider& aOther) {
    BaseProjectile::OnProjectileTriggerEnter(aOther);
    if (auto* fireable = Interfaces::FindHitInterface<Interfaces::IFireable>(aOther.gameObject()))
        fireable->Fire();
}

}  // namespace Weapons::Firestorm
