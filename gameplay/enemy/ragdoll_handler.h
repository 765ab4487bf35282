// RagdollHandler: sets the enemy's ragdoll to the right weights before each reaction: slack and
// dead before a chained blow, slack when consumed, dead on death.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/ragdoll.h"

namespace Enemy {

class ChainBlowUp;
class ConsumePhysicBodyBehaviour;
class Enemy;

class RagdollHandler : public anvil::Component {
    ANVIL_COMPONENT(RagdollHandler)
public:
    static void reflect(anvil::TypeBuilder<RagdollHandler>& t);

    anvil::Ref<anvil::RagdollController> _puppet;
    anvil::Ref<ChainBlowUp> _chainBlowUp;
    anvil::Ref<ConsumePhysicBodyBehaviour> _consumeBehaviour;
    anvil::Ref<Enemy> _enemy;

    void PreChainedBlowHandler();
    void ConsumedHandler();
    void DiedHandler(Enemy* aEnemy);

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Enemy
