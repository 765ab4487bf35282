// ChainBlowUp: thrown by a neighbour's burst. Only the ragdoll flies; the enemy does not burst.
#include "gameplay/enemy/chain_blow_up.h"

#include "engine/core/game_object.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"

namespace Enemy {

void ChainBlowUp::reflect(anvil::TypeBuilder<ChainBlowUp>& t) {
    t.field("_pelvisRigidbody", &ChainBlowUp::_pelvisRigidbody);
    t.field("_minExplosionForce", &ChainBlowUp::_minExplosionForce);
    t.field("_maxExplosionForce", &ChainBlowUp::_maxExplosionForce);
    t.field("_explosionRadius", &ChainBlowUp::_explosionRadius);
    t.field("_upwardsModifier", &ChainBlowUp::_upwardsModifier);
}

anvil::Rigidbody* PelvisMuscle(const anvil::Component& from, const anvil::Transform* bone) {
    for (const anvil::GameObject* o = &from.gameObject(); o; o = o->parentObject()) {
        auto* rc = o->getComponent<anvil::RagdollController>();
        if (!rc) continue;
        if (bone)
            if (anvil::Rigidbody* body = rc->muscleForBone(*bone)) return body;
        return rc->pelvis();
    }
    // No ragdoll: a plain body on the configured bone, if any.
    return bone ? bone->gameObject().getComponent<anvil::Rigidbody>() : nullptr;
}

anvil::Rigidbody* ChainBlowUp::PelvisBody() const {
    return PelvisMuscle(*this, _pelvisRigidbody.get());
}

void ChainBlowUp::BlowUpByChain(anvil::Vec3 aPosition) {
    OnPreChainedBlow->invoke();
    if (anvil::Rigidbody* pelvis = PelvisBody())
        pelvis->addExplosionForce(anvil::Random::range(_minExplosionForce, _maxExplosionForce), aPosition,
                                  _explosionRadius, _upwardsModifier, anvil::ForceMode::VelocityChange);
    OnPostChainedBlow->invoke();
}

}  // namespace Enemy
