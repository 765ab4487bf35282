#include "crafting/turrets.h"

#include "crafting/created_weapon.h"
#include "crafting/merge.h"
#include "engine/anim/particle_system.h"
#include "engine/core/routine.h"
#include "engine/render/camera.h"
#include "engine/tween/transform_tweens.h"

namespace Korvel::FpsEngine::ECS::TurretsAnimation {

void TurretsTurnOver::onEnable() {
    if (MergeView* view = _mergeView.get())
        _subscriptions->push_back(view->MergeAnimationComplete->subscribe(this, &TurretsTurnOver::TurnOver));
}
void TurretsTurnOver::onDisable() {
    _subscriptions->clear();
}
void TurretsTurnOver::TurnOver(bool) {
    AnimationComplete->invoke();
}

void LaserAnimation::onEnable() {
    if (TurretsTurnOver* turrets = _turretsAnimation.get())
        _subscriptions->push_back(
            turrets->AnimationComplete->subscribe(this, &LaserAnimation::PlayAnimation));
    if (CreatedWeaponView* view = _createdWeaponView.get())
        _subscriptions->push_back(
            view->WeaponCreateAnimationComplete->subscribe(this, &LaserAnimation::StopAnimation));
}
void LaserAnimation::onDisable() {
    _subscriptions->clear();
}

void LaserAnimation::PlayAnimation() {
    AnimationStarts->invoke();
    if (anvil::ParticleSystem* laser = _particle.get()) laser->play();
    startRoutine([](LaserAnimation* self) -> anvil::Routine {
        co_await anvil::Wait::Seconds(kImpactDelay);
        if (anvil::ParticleSystem* impact = self->_explosionLaserParticle.get()) impact->play();
    }(this));
}

void LaserAnimation::StopAnimation() {
    AnimationComplete->invoke();
    if (anvil::ParticleSystem* laser = _particle.get()) laser->stop();
}

void TurretsShaking::onEnable() {
    if (LaserAnimation* laser = _laserAnimation.get()) {
        _subscriptions->push_back(laser->AnimationStarts->subscribe(this, &TurretsShaking::StartShaking));
        _subscriptions->push_back(laser->AnimationComplete->subscribe(this, &TurretsShaking::EndShaking));
    }
}
void TurretsShaking::onDisable() {
    _subscriptions->clear();
}

void TurretsShaking::StartShaking() {
    _tween = anvil::tween::shakePosition(transform(), 1.7f, anvil::Vec3(0.1f),
                                         {.vibrato = 30, .randomness = 90, .fadeOut = true})
                 .setEase(anvil::Ease::InOutCirc);
}

void TurretsShaking::EndShaking() {
    _tween->kill();
}

void CameraShaking::onEnable() {
    if (MergeView* view = _mergeView.get())
        _subscriptions->push_back(view->MergeAnimationComplete->subscribe(this, &CameraShaking::ShakeCamera));
}
void CameraShaking::onDisable() {
    _subscriptions->clear();
}

void CameraShaking::ShakeCamera(bool) {
    if (anvil::Camera* camera = _camera.get())
        anvil::tween::shakePosition(camera->transform(), 1.0f, {0.15f, 0.15f, 0.0f},
                                    {.vibrato = 155, .randomness = 90, .fadeOut = true});
}

void TurretsTurnOver::reflect(anvil::TypeBuilder<TurretsTurnOver>& t) {
    t.field("_mergeController", &TurretsTurnOver::_mergeController);
    t.field("_mergeView", &TurretsTurnOver::_mergeView);
}

void LaserAnimation::reflect(anvil::TypeBuilder<LaserAnimation>& t) {
    t.field("_turretsAnimation", &LaserAnimation::_turretsAnimation);
    t.field("_createdWeaponView", &LaserAnimation::_createdWeaponView);
    t.field("_particle", &LaserAnimation::_particle);
    t.field("_explosionLaserParticle", &LaserAnimation::_explosionLaserParticle);
}

void TurretsShaking::reflect(anvil::TypeBuilder<TurretsShaking>& t) {
    t.field("_laserAnimation", &TurretsShaking::_laserAnimation);
}

void CameraShaking::reflect(anvil::TypeBuilder<CameraShaking>& t) {
    t.field("_camera", &CameraShaking::_camera);
    t.field("_mergeView", &CameraShaking::_mergeView);
}

}  // namespace Korvel::FpsEngine::ECS::TurretsAnimation
