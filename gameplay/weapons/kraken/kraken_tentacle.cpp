// Tentacle components of Kraken Way.
#include "gameplay/weapons/kraken/kraken_tentacle.h"

#include <array>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/ragdoll.h"
#include "engine/physics/rigidbody.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"
#include "ui/sound.h"

namespace Weapons::Kraken_Way {

void KrakenTentacle::onTriggerEnter(anvil::Collider& aOther) {
    Knock(aOther);
}

void KrakenTentacle::onCollisionEnter(const anvil::Collision& aCollision) {
    if (aCollision.collider) Knock(*aCollision.collider);
}

void KrakenTentacle::Knock(const anvil::Collider& aOther) {
    anvil::MuscleCollision* muscle = anvil::MuscleCollision::of(aOther);
    if (!muscle) return;
    anvil::RagdollController* puppet = muscle->controller();
    if (anvil::Rigidbody* body = muscle->rigidbody())
        body->addForce(transform().forward() * kKnockSpeed, anvil::ForceMode::VelocityChange);
    if (puppet) {
        if (!puppet->isDead()) Korvel::Sound::PlayAt(Korvel::Sfx::Hit, transform().position());
        puppet->setState(anvil::RagdollState::Dead);
        puppet->setPinWeight(0);
    }
}

void KrakenEnemyFinder::onCreate() {
    *_enemyLayer = anvil::Layers::mask({"CharCollider"});
}

void KrakenEnemyFinder::onUpdate() {
    std::array<anvil::Collider*, 8> found{};
    const int n =
        anvil::PhysicsWorld::of(engine()).overlapSphere(transform().position(), kRadius, found, *_enemyLayer);
    if (n > 0) {
        EnemiesFound->invoke();
        // Turn around the vertical only, so the tentacle keeps standing up.
        anvil::Vec3 target = found[0]->transform().position();
        target.y = transform().position().y;
        if (glm::distance(target, transform().position()) > 1e-3f) transform().lookAt(target);
    } else {
        EnemiesNotFound->invoke();
    }
}

void KrakenAnimatorController::reflect(anvil::TypeBuilder<KrakenAnimatorController>& t) {
    t.field("_animator", &KrakenAnimatorController::_animator);
    t.field("_enemyFinder", &KrakenAnimatorController::_enemyFinder);
}

void KrakenAnimatorController::onEnable() {
    if (KrakenEnemyFinder* f = _enemyFinder.get()) {
        _subscriptions->push_back(
            f->EnemiesFound->subscribe(this, &KrakenAnimatorController::EnemiesFoundHandler));
        _subscriptions->push_back(
            f->EnemiesNotFound->subscribe(this, &KrakenAnimatorController::EnemiesNotFoundHandler));
    }
}

void KrakenAnimatorController::onDisable() {
    _subscriptions->clear();
}

void KrakenAnimatorController::EnemiesFoundHandler() {
    if (anvil::Animator* a = _animator.get()) a->setBool("canAttack", true);
}

void KrakenAnimatorController::EnemiesNotFoundHandler() {
    if (anvil::Animator* a = _animator.get()) a->setBool("canAttack", false);
}

void KrakenAppearEffect::reflect(anvil::TypeBuilder<KrakenAppearEffect>& t) {
    t.field("_cachedWater", &KrakenAppearEffect::_cachedWater);
    t.field("_boilingWater", &KrakenAppearEffect::_boilingWater);
    t.field("_tentacleMaxSizes", &KrakenAppearEffect::_tentacleMaxSizes);
    t.field("_tentacle", &KrakenAppearEffect::_tentacle);
    t.field("_durationScaling", &KrakenAppearEffect::_durationScaling);
    t.field("_waterMaxScale", &KrakenAppearEffect::_waterMaxScale);
}

void KrakenAppearEffect::onStart() {
    if (anvil::ParticleSystem* water = _boilingWater.get()) water->play();
    if (anvil::Transform* water = _cachedWater.get())
        anvil::tween::scale(*water, _waterMaxScale, _durationScaling);
    if (anvil::Transform* tentacle = _tentacle.get(); tentacle && !_tentacleMaxSizes.empty()) {
        // Every entry may be picked, the last one included.
        int last = int(_tentacleMaxSizes.size()) - 1;
        int pick = std::min(last, int(anvil::Random::value() * float(last + 1)));
        anvil::tween::scale(*tentacle, _tentacleMaxSizes[std::size_t(pick)], _durationScaling)
            .setEase(anvil::Ease::OutBack);
    }
    Korvel::Sound::PlayAt(Korvel::Sfx::TentacleRise, transform().position());
}

void KrakenDissapearEffect::reflect(anvil::TypeBuilder<KrakenDissapearEffect>& t) {
    t.field("_delayBeforeDestroy", &KrakenDissapearEffect::_delayBeforeDestroy);
    t.field("_cachedWater", &KrakenDissapearEffect::_cachedWater);
    t.field("_tentacle", &KrakenDissapearEffect::_tentacle);
}

void KrakenDissapearEffect::onStart() {
    if (!*_shrinking) *_wait = startRoutine(WaitThenShrink());
}

anvil::Routine KrakenDissapearEffect::WaitThenShrink() {
    co_await anvil::Wait::Seconds(_delayBeforeDestroy);
    Shrink();
}

void KrakenDissapearEffect::ForceDissapear() {
    stopRoutine(*_wait);
    Shrink();
}

void KrakenDissapearEffect::Shrink() {
    if (*_shrinking) return;
    *_shrinking = true;
    anvil::Engine* e = &engine();
    anvil::Ref<anvil::GameObject> self(&gameObject());
    anvil::Ref<anvil::Transform> water(_cachedWater.get());
    auto sinkWater = [e, self, water] {
        anvil::Transform* w = water.get();
        if (!w) {
            if (anvil::GameObject* o = self.get()) e->destroy(*o);
            return;
        }
        anvil::tween::scale(*w, anvil::Vec3(0.0f), 0.5f).onComplete([e, self] {
            if (anvil::GameObject* o = self.get()) e->destroy(*o);
        });
    };
    if (anvil::Transform* tentacle = _tentacle.get()) {
        anvil::tween::killAll(*tentacle);
        anvil::tween::scale(*tentacle, anvil::Vec3(0.0f), 0.5f).onComplete(sinkWater);
    } else {
        sinkWater();
    }
}

void KrakenDissapearEffect::onDestroy() {
    if (*_raised) return;
    *_raised = true;
    Destroyed->invoke(this);
}

}  // namespace Weapons::Kraken_Way
