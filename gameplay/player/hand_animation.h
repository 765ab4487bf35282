// HandAnimation: the right hand's animator for throwing ("Attack"), holding a beam ("HoldRay") and
// the kick of a shot that leaves at once ("Recoil").
#pragma once

#include "engine/anim/animator.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace Player {

class HandAnimation : public anvil::Component {
    ANVIL_COMPONENT(HandAnimation)
public:
    static void reflect(anvil::TypeBuilder<HandAnimation>& t) {
        t.field("_rightHandAnimator", &HandAnimation::_rightHandAnimator);
    }

    anvil::Ref<anvil::Animator> _rightHandAnimator;

    void PlayAttackWithProjectileAnimation() {
        if (auto* a = _rightHandAnimator.get()) a->setTrigger("Attack");
    }
    void PlayAttackWithBeamAnimation() {
        if (auto* a = _rightHandAnimator.get()) a->setBool("HoldRay", true);
    }
    void StopAttackWithBeamAnimation() {
        if (auto* a = _rightHandAnimator.get()) a->setBool("HoldRay", false);
    }
    void PlayShotRecoilAnimation() {
        if (auto* a = _rightHandAnimator.get()) a->setTrigger("Recoil");
    }
};

}  // namespace Player
