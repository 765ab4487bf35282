// ConsumePhysicBodyBehaviour (IConsumable): a star swallows the enemy's body. The ragdoll is kicked
// up and back, then pulled into the consuming point until it is close enough to be removed.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "gameplay/interfaces/hit_interfaces.h"

namespace Enemy {

class ConsumePhysicBodyBehaviour : public anvil::Component, public Interfaces::IConsumable {
    ANVIL_COMPONENT(ConsumePhysicBodyBehaviour)
public:
    static void reflect(anvil::TypeBuilder<ConsumePhysicBodyBehaviour>& t);

    anvil::Ref<anvil::Transform> _pelvisRigidbody;  // the pelvis bone (its muscle is used)
    anvil::Ref<anvil::Transform> _parent;           // the enemy's root, destroyed at the end
    float _upwardsModifier = 120;
    float _directionModifier = 10;
    float _delayBeforeFlyToConsumePoint = 0.5f;
    float _distanceToKill = 0.25f;
    float _forcePushesToConsumePoint = 350;
    // Seconds of pull after which the body is removed even if it has not reached the point.
    static constexpr double kMaxPullSeconds = 2.5;

    void Consume(anvil::Transform& aConsumingPoint) override;
    bool IsConsumed() const { return *_isConsumed; }

    anvil::Transient<anvil::Event<>> Consumed;

private:
    anvil::Routine Pull(anvil::Vec3 aPoint);

    anvil::Transient<anvil::Vec3> _direction;
    anvil::Transient<bool> _isConsumed;
};

}  // namespace Enemy
