// Set dressing of the crafting station: when a merge animation ends the camera shakes and the
// turrets fire their laser, shaking while they fire; the laser stops once the new weapon has
// popped up. Nothing else depends on these.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"

namespace anvil {
class ParticleSystem;
class Camera;
}  // namespace anvil

namespace Korvel::FpsEngine::ECS {
class MergeController;
class MergeView;
class CreatedWeaponView;
}  // namespace Korvel::FpsEngine::ECS

namespace Korvel::FpsEngine::ECS::TurretsAnimation {

class TurretsTurnOver : public anvil::Component {
    ANVIL_COMPONENT(TurretsTurnOver)
public:
    static void reflect(anvil::TypeBuilder<TurretsTurnOver>& t);
    anvil::Ref<MergeController> _mergeController;  // configured, not used
    anvil::Ref<MergeView> _mergeView;
    anvil::Transient<anvil::OwnedEvent<TurretsTurnOver>> AnimationComplete;

    void TurnOver(bool aIsSuccess);

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class LaserAnimation : public anvil::Component {
    ANVIL_COMPONENT(LaserAnimation)
public:
    static constexpr float kImpactDelay = 0.6f;

    static void reflect(anvil::TypeBuilder<LaserAnimation>& t);
    anvil::Ref<TurretsTurnOver> _turretsAnimation;
    anvil::Ref<CreatedWeaponView> _createdWeaponView;
    anvil::Ref<anvil::ParticleSystem> _particle;
    anvil::Ref<anvil::ParticleSystem> _explosionLaserParticle;
    anvil::Transient<anvil::OwnedEvent<LaserAnimation>> AnimationStarts, AnimationComplete;

    void PlayAnimation();
    void StopAnimation();

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class TurretsShaking : public anvil::Component {
    ANVIL_COMPONENT(TurretsShaking)
public:
    static void reflect(anvil::TypeBuilder<TurretsShaking>& t);
    anvil::Ref<LaserAnimation> _laserAnimation;

    void StartShaking();
    void EndShaking();
    const anvil::Tween& CurrentShake() const { return *_tween; }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Tween> _tween;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class CameraShaking : public anvil::Component {
    ANVIL_COMPONENT(CameraShaking)
public:
    static void reflect(anvil::TypeBuilder<CameraShaking>& t);
    anvil::Ref<anvil::Camera> _camera;
    anvil::Ref<MergeView> _mergeView;

    void ShakeCamera(bool aIsSuccess);

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Korvel::FpsEngine::ECS::TurretsAnimation
