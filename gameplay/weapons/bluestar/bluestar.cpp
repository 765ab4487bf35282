// Bluestar weapon, star and the kinematic swallow of props.
#include "gameplay/weapons/bluestar/bluestar.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/transform.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"
#include "gameplay/weapons/hand_lookup.h"
#include "ui/sound.h"

namespace Bluestar {

void BluestarWeapon::reflect(anvil::TypeBuilder<BluestarWeapon>& t) {
    t.base<BaseWeapon>();
    t.field("_handAnimation", &BluestarWeapon::_handAnimation);
    t.field("_viewBluestar", &BluestarWeapon::_viewBluestar);
    t.field("_maxActiveProjectiles", &BluestarWeapon::_maxActiveProjectiles);
    t.limit("_maxActiveProjectiles", 0, 100);
    t.field("_scaleDuration", &BluestarWeapon::_scaleDuration);
}

void BluestarWeapon::StartShooting() {
    if (Player::HandAnimation* hand = Weapons::HandOf(*this, _handAnimation))
        hand->PlayAttackWithProjectileAnimation();
    // Each press runs its own wind-up, so quick presses overlap.
    startRoutine(Shoot());
}

anvil::Routine BluestarWeapon::Shoot() {
    if (anvil::ParticleSystem* view = _viewBluestar.get())
        anvil::tween::scale(view->transform(), anvil::Vec3(0.0f), _scaleDuration);
    co_await anvil::Wait::Seconds(0.6f);
    // The level ended during the wind-up (finish reached or player caught): nothing leaves.
    anvil::GameObject* shot = LevelInProgress() ? FireBaseShot() : nullptr;
    if (shot) {
        Korvel::Sound::PlayAt(Korvel::Sfx::BluestarShot, transform().position());
        if (auto* star = shot->getComponent<Weapons::Base::BaseProjectile>()) {
            star->Destroyed->remove(this, &BluestarWeapon::ProjectileDestroyedHandler);
            star->Destroyed->add(this, &BluestarWeapon::ProjectileDestroyedHandler);
        }
        auto& live = *_activeProjectiles;
        live.push_back(anvil::Ref(shot));
        if (int(live.size()) > std::max(_maxActiveProjectiles, 0)) {
            anvil::GameObject* oldest = live.front().get();
            live.erase(live.begin());
            if (oldest)
                if (auto* p = oldest->getComponent<Weapons::Base::BaseProjectile>()) p->ForceDestroy();
        }
    }
    if (anvil::ParticleSystem* view = _viewBluestar.get())
        anvil::tween::scale(view->transform(), anvil::Vec3(1.0f), _scaleDuration);
}

void BluestarWeapon::ProjectileDestroyedHandler(Weapons::Base::BaseProjectile* aProjectile) {
    aProjectile->Destroyed->remove(this, &BluestarWeapon::ProjectileDestroyedHandler);
    auto& live = *_activeProjectiles;
    anvil::GameObject* gone = &aProjectile->gameObject();
    std::erase_if(live,
                  [gone](const anvil::Ref<anvil::GameObject>& r) { return !r.get() || r.get() == gone; });
}

void BluestarProjectile::reflect(anvil::TypeBuilder<BluestarProjectile>& t) {
    t.base<BaseProjectile>();
    t.field("_collider", &BluestarProjectile::_collider);
    t.field("_expandColliderBy", &BluestarProjectile::_expandColliderBy);
    t.field("_maxExpandedColiderRadius", &BluestarProjectile::_maxExpandedColiderRadius);
    t.field("_delayBeforeExpand", &BluestarProjectile::_delayBeforeExpand);
}

void BluestarProjectile::onCreate() {
    BaseProjectile::onCreate();
    if (anvil::SphereCollider* c = _collider.get()) *_startRadius = c->radius();
}

void BluestarProjectile::ResetForLaunch() {
    BaseProjectile::ResetForLaunch();
    *_isColliderExpanded = false;
    // A pooled star starts its next flight with the reach it was made with.
    if (anvil::SphereCollider* c = _collider.get(); c && *_startRadius > 0) c->setRadius(*_startRadius);
}

void BluestarProjectile::OnProjectileTriggerEnter(anvil::Collider& aOther) {
    BaseProjectile::OnProjectileTriggerEnter(aOther);
    if (auto* consumable = Interfaces::FindHitInterface<Interfaces::IConsumable>(aOther.gameObject())) {
        Korvel::Sound::PlayAt(Korvel::Sfx::Swallow, transform().position(), {.volume = 0.7f});
        consumable->Consume(transform());
    }
    if (!*_isColliderExpanded) {
        *_isColliderExpanded = true;
        startRoutine(Expand());
    }
}

anvil::Routine BluestarProjectile::Expand() {
    while (anvil::SphereCollider* c = _collider.get()) {
        if (!(c->radius() < _maxExpandedColiderRadius)) break;
        co_await anvil::Wait::Seconds(_delayBeforeExpand);
        if (anvil::SphereCollider* again = _collider.get())
            again->setRadius(again->radius() + _expandColliderBy);
    }
}

void ConsumeKinematicBodyBehaviour::reflect(anvil::TypeBuilder<ConsumeKinematicBodyBehaviour>& t) {
    t.field("_duration", &ConsumeKinematicBodyBehaviour::_duration);
    t.field("_rotation", &ConsumeKinematicBodyBehaviour::_rotation);
    t.field("_scaleTo", &ConsumeKinematicBodyBehaviour::_scaleTo);
    t.field("_easing", &ConsumeKinematicBodyBehaviour::_easing);
    t.field("_rigidbody", &ConsumeKinematicBodyBehaviour::_rigidbody);
}

void ConsumeKinematicBodyBehaviour::Consume(anvil::Transform& aConsumingPoint) {
    if (*_isConsumed) return;
    *_isConsumed = true;
    if (anvil::Rigidbody* body = _rigidbody.get()) {
        body->setUseGravity(false);
        body->setIsKinematic(true);
    }
    anvil::Transform& self = transform();
    anvil::GameObject* doomed = &gameObject();
    anvil::Engine* e = &engine();
    anvil::Ref<anvil::GameObject> life(doomed);
    anvil::tween::sequence()
        .append(anvil::tween::move(self, aConsumingPoint.position(), _duration).setEase(_easing))
        .join(anvil::tween::localRotate(self, _rotation, _duration).setEase(_easing))
        .join(anvil::tween::scale(self, _scaleTo, 1.5f).setEase(anvil::Ease::InOutCubic))
        .appendCallback([e, life] {
            if (anvil::GameObject* o = life.get()) e->destroy(*o);
        });
}

}  // namespace Bluestar
