// GameStateHandler: owns the level's GameState; one per level scene. It starts the level at the
// first press and ends it at the finish (weapon-unlock progress, then the debriefing) or when an
// enemy reaches the player (game over). The screens are reached through Core::LevelScreens.
#pragma once

#include <cstdint>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "gameplay/interfaces/game_state.h"
#include "gameplay/player/movement.h"

namespace Core {

class GameStateHandler : public anvil::Component {
    ANVIL_COMPONENT(GameStateHandler)
public:
    static void reflect(anvil::TypeBuilder<GameStateHandler>& t) {
        t.field("_playerMovement", &GameStateHandler::_playerMovement);
        t.field("_unlockController", &GameStateHandler::_unlockController);
    }

    // Configured.
    anvil::Ref<Player::Movement> _playerMovement;
    // The level's weapon-unlock panel object (its controller is reached through LevelScreens).
    anvil::Ref<anvil::GameObject> _unlockController;

    Korvel::GameState GetGameState() const { return *_gameState; }
    bool InProgress() const { return *_gameState == Korvel::GameState::LevelInProgress; }
    // The player's transform (the scene object of _playerMovement), or null.
    anvil::Transform* Player() const;
    // The frame in which the level went into progress (the starting press does not also shoot).
    std::uint64_t StartFrame() const { return *_startFrame; }

    // The two endings exclude each other: the one that comes second is refused (a player who died
    // does not finish the level behind the game over, and a finished level is not lost).
    void LevelComplete();
    void GameOver();
    bool Ended() const {
        return *_gameState == Korvel::GameState::LevelCompleted ||
               *_gameState == Korvel::GameState::PlayerDied;
    }
    void LevelInProgress();
    void ShowDebriefingView();
    void SetGameStateForTest(Korvel::GameState aState) { *_gameState = aState; }

    // Raised with the new state on every change (for listeners such as the bot and the tests).
    anvil::Transient<anvil::Event<Korvel::GameState>> EventStateChanged;

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onUpdate() override;

private:
    void SetState(Korvel::GameState aState);
    // Switches off what belongs to play: the touch stick and the crosshair.
    void HidePlayControls();

    anvil::Transient<Korvel::GameState> _gameState;
    anvil::Transient<std::uint64_t> _startFrame;
    anvil::Transient<bool> _subscribed;
    anvil::Transient<bool> _debriefingRequested;
    anvil::Transient<float> _progress;
};

}  // namespace Core
