// AnimationHandler: idle on StopMove, walk on StartMove (unless already walking), playback speed
// follows a freezing enemy's speed.
#include "gameplay/chase/animation_handler.h"

#include "gameplay/chase/enemy_movement.h"

namespace Enemy {

void AnimationHandler::reflect(anvil::TypeBuilder<AnimationHandler>& t) {
    t.field("_movement", &AnimationHandler::_movement);
}

void AnimationHandler::onCreate() {
    *_animator = anvil::Ref(getComponent<anvil::Animator>());
}

void AnimationHandler::onEnable() {
    if (EnemyMovement* m = _movement.get()) {
        _subscriptions->push_back(m->StartMove->subscribe(this, &AnimationHandler::PlayWalk));
        _subscriptions->push_back(m->StopMove->subscribe(this, &AnimationHandler::PlayIdle));
        _subscriptions->push_back(m->SpeedSlowed->subscribe(this, &AnimationHandler::SpeedSlowedHandler));
    }
}

void AnimationHandler::onDisable() {
    _subscriptions->clear();
}

void AnimationHandler::onStart() {
    PlayIdle();
}

void AnimationHandler::PlayIdle() {
    anvil::Animator* animator = _animator->get();
    if (!animator) return;
    animator->resetTrigger("Idle");
    animator->resetTrigger("Move");
    animator->setTrigger("Idle");
}

void AnimationHandler::PlayWalk() {
    anvil::Animator* animator = _animator->get();
    if (!animator || animator->currentStateIs("Move")) return;
    animator->resetTrigger("Idle");
    animator->resetTrigger("Move");
    animator->setTrigger("Move");
}

void AnimationHandler::SpeedSlowedHandler(float aSpeed) {
    if (anvil::Animator* animator = _animator->get()) animator->setSpeed(aSpeed);
}

}  // namespace Enemy
