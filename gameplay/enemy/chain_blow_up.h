// ChainBlowUp: on an enemy's character collider; a neighbouring burst throws the enemy's ragdoll
// (the ragdoll handler slackens it first) and the enemy dies.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/ragdoll.h"
#include "engine/physics/rigidbody.h"

namespace Enemy {

class ChainBlowUp : public anvil::Component {
    ANVIL_COMPONENT(ChainBlowUp)
public:
    static void reflect(anvil::TypeBuilder<ChainBlowUp>& t);

    // The ragdoll's pelvis bone; its muscle is built at run time (see PelvisBody).
    anvil::Ref<anvil::Transform> _pelvisRigidbody;
    float _minExplosionForce = 40;
    float _maxExplosionForce = 60;
    float _explosionRadius = 5;
    float _upwardsModifier = 20;

    anvil::Transient<anvil::Event<>> OnPreChainedBlow;
    anvil::Transient<anvil::Event<>> OnPostChainedBlow;

    void BlowUpByChain(anvil::Vec3 aPosition);
    // The pelvis muscle's body: from the ragdoll controller on this object or an ancestor.
    anvil::Rigidbody* PelvisBody() const;
};

// The muscle body that stands for a configured pelvis bone, through the controller on `from`'s
// object or its ancestors (the pelvis muscle when the bone is not set).
anvil::Rigidbody* PelvisMuscle(const anvil::Component& from, const anvil::Transform* bone);

}  // namespace Enemy
