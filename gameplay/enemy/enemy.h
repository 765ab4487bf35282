// Enemy: life and death of a ragdoll character. Dies when asked (CallEnemyDie), when its ragdoll
// has been switched to dead by something else (a tentacle, a reaction), or when a neighbour's
// burst throws it; reports Died on death and once more when its object is destroyed.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/ragdoll.h"

namespace Enemy {

class ChainBlowUp;

class Enemy : public anvil::Component {
    ANVIL_COMPONENT(Enemy)
public:
    static void reflect(anvil::TypeBuilder<Enemy>& t);

    // Configured.
    anvil::Ref<anvil::RagdollController> _puppet;
    anvil::Ref<ChainBlowUp> _chainBlowUp;

    // Kills the enemy: "DeadEnemy" layer, Died raised, the object destroyed 2 s later. No guard:
    // each call raises Died again (listeners ignore repeats) and schedules another destruction.
    void CallEnemyDie();
    bool IsDead() const { return *_isDead; }

    anvil::Transient<anvil::Event<Enemy*>> Died;

    void PostChainedBlowHandler() { CallEnemyDie(); }

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onUpdate() override;
    void onDestroy() override;

private:
    anvil::Transient<bool> _isDead;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Enemy
