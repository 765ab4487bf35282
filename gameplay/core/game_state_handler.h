// GameStateHandler: owns the level's GameState; one per level scene. It starts the level at the
// first press and ends it at the finish or when an enemy reaches the player.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "gameplay/core/game_state.h"

namespace Core {

class GameStateHandler : public anvil::Component {
    ANVIL_COMPONENT(GameStateHandler)
public:
    static void reflect(anvil::TypeBuilder<GameStateHandler>&) {}

    Korvel::GameState GetGameState() const { return _gameState; }
    void SetGameStateForTest(Korvel::GameState aState) { _gameState = aState; }
    void LevelInProgress() { _gameState = Korvel::GameState::LevelInProgress; }

private:
    Korvel::GameState _gameState = Korvel::GameState::LevelStarted;
};

}  // namespace Core
