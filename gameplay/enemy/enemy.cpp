// Enemy: death by request, by a ragdoll gone dead, or by a neighbour's burst.
#include "gameplay/enemy/enemy.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "gameplay/enemy/chain_blow_up.h"

namespace Enemy {

void Enemy::reflect(anvil::TypeBuilder<Enemy>& t) {
    t.field("_puppet", &Enemy::_puppet);
    t.field("_chainBlowUp", &Enemy::_chainBlowUp);
}

void Enemy::onCreate() {
    if (!_puppet.get())
        anvil::Log::error("enemy " + gameObject().path() +
                          ": _puppet names no ragdoll controller; it dies only "
                          "when hit, never by its ragdoll");
}

void Enemy::onEnable() {
    if (ChainBlowUp* chain = _chainBlowUp.get())
        _subscriptions->push_back(chain->OnPostChainedBlow->subscribe(this, &Enemy::PostChainedBlowHandler));
}

void Enemy::onDisable() {
    _subscriptions->clear();
}

void Enemy::onUpdate() {
    if (*_isDead) return;
    if (anvil::RagdollController* puppet = _puppet.get(); puppet && puppet->isDead()) CallEnemyDie();
}

void Enemy::CallEnemyDie() {
    gameObject().setLayerByName("DeadEnemy");
    *_isDead = true;
    Died->invoke(this);
    engine().destroy(gameObject(), 2);
}

void Enemy::onDestroy() {
    Died->invoke(this);
}

}  // namespace Enemy
