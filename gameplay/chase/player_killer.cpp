// PlayerKiller: the horizontal distance to the player, checked every frame; the level state is
// not consulted (the handler ignores a second game over).
#include "gameplay/chase/player_killer.h"

#include "engine/core/transform.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/level_state/game_state_handler.h"

namespace Enemy {

void PlayerKiller::reflect(anvil::TypeBuilder<PlayerKiller>& t) {
    t.field("_gameStateHandler", &PlayerKiller::_gameStateHandler);
    t.field("_enemy", &PlayerKiller::_enemy);
}

void PlayerKiller::onEnable() {
    if (Enemy* enemy = _enemy.get())
        _subscriptions->push_back(enemy->Died->subscribe(this, &PlayerKiller::DiedHandler));
}

void PlayerKiller::onDisable() {
    _subscriptions->clear();
}

void PlayerKiller::onStart() {
    if (auto* handler = _gameStateHandler.get()) *_player = anvil::Ref(handler->Player());
    if (Enemy* enemy = _enemy.get(); enemy && enemy->IsDead()) *_cannotKill = true;
}

void PlayerKiller::onUpdate() {
    if (*_cannotKill) return;
    Core::GameStateHandler* handler = _gameStateHandler.get();
    anvil::Transform* player = _player->get();
    if (!player && handler) {
        *_player = anvil::Ref(handler->Player());
        player = _player->get();
    }
    if (!player || !handler) return;
    const anvil::Vec3 p = player->position();
    const anvil::Vec3 self = transform().position();
    if (!(glm::distance(anvil::Vec3(self.x, p.y, self.z), p) < kKillDistance)) return;
    PlayerKilled->invoke();
    *_cannotKill = true;
    handler->GameOver();
}

void PlayerKiller::DiedHandler(Enemy*) {
    *_cannotKill = true;
}

}  // namespace Enemy
