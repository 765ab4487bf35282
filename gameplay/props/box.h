// Box: a physics crate that can rest frozen (no gravity, or kinematic) until something sets it in
// motion: a beam pushes it, a burst throws it, an enemy walking into it knocks it away.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/rigidbody.h"
#include "gameplay/interfaces/hit_interfaces.h"

namespace Props {

class Box : public anvil::Component, public Interfaces::IExplosionPushable {
    ANVIL_COMPONENT(Box)
public:
    static void reflect(anvil::TypeBuilder<Box>& t) {
        t.field("_power", &Box::_power);
        t.field("_canIntaractWithEnemy", &Box::_canIntaractWithEnemy);
        t.field("_disableOnEnemyCollision", &Box::_disableOnEnemyCollision);
    }

    float _power = 300;
    bool _canIntaractWithEnemy = true;
    bool _disableOnEnemyCollision = false;

    void Push();
    void BlowByExplosionForce(anvil::Vec3 aPosition) override;
    anvil::Rigidbody* Body() const { return _rigidbody->get(); }

protected:
    void onCreate() override;
    void onCollisionEnter(const anvil::Collision& aCollision) override;

private:
    void SwitchPhysics();
    anvil::Transient<anvil::Ref<anvil::Rigidbody>> _rigidbody;
};

}  // namespace Props
