// RagdollHandler: ragdoll weights for the reactions.
#include "gameplay/enemy/ragdoll_handler.h"

#include "gameplay/enemy/chain_blow_up.h"
#include "gameplay/enemy/consume_physic_body_behaviour.h"
#include "gameplay/enemy/enemy.h"

namespace Enemy {

void RagdollHandler::reflect(anvil::TypeBuilder<RagdollHandler>& t) {
    t.field("_puppet", &RagdollHandler::_puppet);
    t.field("_chainBlowUp", &RagdollHandler::_chainBlowUp);
    t.field("_consumeBehaviour", &RagdollHandler::_consumeBehaviour);
    t.field("_enemy", &RagdollHandler::_enemy);
}

void RagdollHandler::onEnable() {
    if (auto* c = _chainBlowUp.get())
        _subscriptions->push_back(
            c->OnPreChainedBlow->subscribe(this, &RagdollHandler::PreChainedBlowHandler));
    if (auto* c = _consumeBehaviour.get())
        _subscriptions->push_back(c->Consumed->subscribe(this, &RagdollHandler::ConsumedHandler));
    if (auto* e = _enemy.get())
        _subscriptions->push_back(e->Died->subscribe(this, &RagdollHandler::DiedHandler));
}

void RagdollHandler::onDisable() {
    _subscriptions->clear();
}

void RagdollHandler::PreChainedBlowHandler() {
    if (anvil::RagdollController* p = _puppet.get()) {
        p->setPinWeight(0);
        p->setMuscleWeight(0.2f);
        p->setState(anvil::RagdollState::Dead);
    }
}

void RagdollHandler::ConsumedHandler() {
    if (anvil::RagdollController* p = _puppet.get()) p->setPinWeight(0);
}

void RagdollHandler::DiedHandler(Enemy*) {
    anvil::RagdollController* p = _puppet.get();
    if (p && !p->isDead()) p->setState(anvil::RagdollState::Dead);
}

}  // namespace Enemy
