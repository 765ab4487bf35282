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
    if (*_subscribed) return;
    if (auto* c = _chainBlowUp.get()) c->OnPreChainedBlow->add(this, &RagdollHandler::PreChainedBlowHandler);
    if (auto* c = _consumeBehaviour.get()) c->Consumed->add(this, &RagdollHandler::ConsumedHandler);
    if (auto* e = _enemy.get()) e->Died->add(this, &RagdollHandler::DiedHandler);
    *_subscribed = true;
}

void RagdollHandler::onDisable() {
    if (!*_subscribed) return;
    if (auto* c = _chainBlowUp.get())
        c->OnPreChainedBlow->remove(this, &RagdollHandler::PreChainedBlowHandler);
    if (auto* c = _consumeBehaviour.get()) c->Consumed->remove(this, &RagdollHandler::ConsumedHandler);
    if (auto* e = _enemy.get()) e->Died->remove(this, &RagdollHandler::DiedHandler);
    *_subscribed = false;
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
