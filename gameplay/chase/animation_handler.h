// AnimationHandler: idle and walk animation of an enemy, driven by its movement's events.
#pragma once

#include "engine/anim/animator.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"

namespace Enemy {

class EnemyMovement;

class AnimationHandler : public anvil::Component {
    ANVIL_COMPONENT(AnimationHandler)
public:
    static void reflect(anvil::TypeBuilder<AnimationHandler>& t);

    anvil::Ref<EnemyMovement> _movement;

    void PlayIdle();
    void PlayWalk();
    void SpeedSlowedHandler(float aSpeed);

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onStart() override;

private:
    anvil::Transient<anvil::Ref<anvil::Animator>> _animator;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Enemy
