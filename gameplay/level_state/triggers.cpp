// Trigger components of the level scenes.
#include "gameplay/level_state/triggers.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "framework/core/delayed_call.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/interfaces/level_screens.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/player/stick_player_movement.h"
#include "gameplay/props/box.h"
#include "ui/sound.h"

namespace Core {

void Finish::reflect(anvil::TypeBuilder<Finish>& t) {
    t.field("_gameStateHandler", &Finish::_gameStateHandler);
}

void Finish::onCreate() {
    if (!_gameStateHandler.get())
        anvil::Log::error("finish " + gameObject().path() +
                          ": _gameStateHandler is not set; the level cannot complete");
}

void Finish::onTriggerEnter(anvil::Collider& aOther) {
    if (!aOther.gameObject().getComponent<Player::Movement>()) return;
    if (GameStateHandler* handler = _gameStateHandler.get()) handler->LevelComplete();
}

void DeathCollider::onTriggerEnter(anvil::Collider& aOther) {
    anvil::GameObject& other = aOther.gameObject();
    if (other.getComponent<Enemy::Enemy>()) engine().destroy(other);
    if (other.getComponent<Props::Box>()) engine().destroy(other);
}

}  // namespace Core

namespace Korvel {

void LevelCompleteTrigger::onTriggerEnter(anvil::Collider&) {
    Sound::Play(Sfx::LevelComplete);
    Core::LevelScreens::DisableTouchStick();
    Core::LevelScreens::HideInLevelControls();
    Core::LevelScreens::HideHealthBars();
    Hivekit::Core::HiveDelayed::Call(0.25f, [] { Core::LevelScreens::ShowDebriefing(); });
}

void GameOverTrigger::onTriggerEnter(anvil::Collider& aOther) {
    auto* player = aOther.gameObject().getComponent<PlayerMovement>();
    if (!player) return;
    player->Health(player->Health() - kDamage);
    if (player->Health() > 0) return;
    Sound::Play(Sfx::LevelLost);
    Core::LevelScreens::ShowPopup("Oops!");
    Core::LevelScreens::DisableTouchStick();
    Core::LevelScreens::HideInLevelControls();
    Core::LevelScreens::HideHealthBars();
    Hivekit::Core::HiveDelayed::Call(1.25f, [] { Core::LevelScreens::ShowGameOver(); });
}

}  // namespace Korvel
