// PlayerKiller: ends the level when its enemy comes within 2 units of the player (horizontally).
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"

namespace Core {
class GameStateHandler;
}

namespace Enemy {

class Enemy;

class PlayerKiller : public anvil::Component {
    ANVIL_COMPONENT(PlayerKiller)
public:
    static void reflect(anvil::TypeBuilder<PlayerKiller>& t);
    static constexpr float kKillDistance = 2;

    anvil::Ref<Core::GameStateHandler> _gameStateHandler;
    anvil::Ref<Enemy> _enemy;

    anvil::Transient<anvil::Event<>> PlayerKilled;
    bool CanKillPlayer() const { return !*_cannotKill; }

    void DiedHandler(Enemy* aEnemy);

protected:
    void onEnable() override;
    void onDisable() override;
    void onStart() override;
    void onUpdate() override;

private:
    anvil::Transient<anvil::Ref<anvil::Transform>> _player;
    anvil::Transient<bool> _cannotKill;  // the inverse of _canKillPlayer, so a fresh copy can kill
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Enemy
