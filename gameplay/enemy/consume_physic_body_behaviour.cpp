// ConsumePhysicBodyBehaviour: a kick up and away, a pause, then a pull into the point.
#include "gameplay/enemy/consume_physic_body_behaviour.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/physics/rigidbody.h"
#include "gameplay/enemy/chain_blow_up.h"

namespace Enemy {

void ConsumePhysicBodyBehaviour::reflect(anvil::TypeBuilder<ConsumePhysicBodyBehaviour>& t) {
    t.field("_pelvisRigidbody", &ConsumePhysicBodyBehaviour::_pelvisRigidbody);
    t.field("_parent", &ConsumePhysicBodyBehaviour::_parent);
    t.field("_upwardsModifier", &ConsumePhysicBodyBehaviour::_upwardsModifier);
    t.field("_directionModifier", &ConsumePhysicBodyBehaviour::_directionModifier);
    t.field("_delayBeforeFlyToConsumePoint", &ConsumePhysicBodyBehaviour::_delayBeforeFlyToConsumePoint);
    t.field("_distanceToKill", &ConsumePhysicBodyBehaviour::_distanceToKill);
    t.field("_forcePushesToConsumePoint", &ConsumePhysicBodyBehaviour::_forcePushesToConsumePoint);
}

void ConsumePhysicBodyBehaviour::Consume(anvil::Transform& aConsumingPoint) {
    if (*_isConsumed) return;
    *_isConsumed = true;
    Consumed->invoke();
    startRoutine(Pull(aConsumingPoint.position()));
}

anvil::Routine ConsumePhysicBodyBehaviour::Pull(anvil::Vec3 aPoint) {
    auto unit = [](anvil::Vec3 v) { return glm::length(v) > 1e-6f ? glm::normalize(v) : anvil::Vec3(0.0f); };
    anvil::Transform* root = _parent.get() ? _parent.get() : &transform();
    *_direction = unit(aPoint - root->position());
    if (anvil::Rigidbody* pelvis = PelvisMuscle(*this, _pelvisRigidbody.get()))
        pelvis->addForce(anvil::Vec3(0, 1, 0) * _upwardsModifier - *_direction * _directionModifier,
                         anvil::ForceMode::VelocityChange);
    co_await anvil::Wait::Seconds(_delayBeforeFlyToConsumePoint);
    const double pullStart = engine().time().time();
    while (true) {
        anvil::Rigidbody* pelvis = PelvisMuscle(*this, _pelvisRigidbody.get());
        const anvil::Vec3 at = pelvis ? pelvis->position() : transform().position();
        // A body held back (pinned under the point against the floor by its own limbs) would never
        // arrive and the enemy would live on, swallowed in all but name: it goes after kMaxPull.
        const bool overdue = engine().time().time() - pullStart > kMaxPullSeconds;
        if (glm::distance(at, aPoint) <= _distanceToKill || !pelvis || overdue) {
            anvil::Transform* doomed = _parent.get() ? _parent.get() : &transform();
            engine().destroy(doomed->gameObject());
            co_return;
        }
        *_direction = unit(aPoint - at);
        pelvis->addForce(*_direction * _forcePushesToConsumePoint, anvil::ForceMode::Acceleration);
        co_await anvil::Wait::NextFrame();
    }
}

}  // namespace Enemy
