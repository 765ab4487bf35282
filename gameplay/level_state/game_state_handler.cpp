// GameStateHandler: the level's state machine. Delays are the framework's delayed calls, so they
// run on scaled game time.
#include "gameplay/level_state/game_state_handler.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "framework/core/delayed_call.h"
#include "gameplay/interfaces/level_screens.h"
#include "gameplay/player/cross_chair.h"
#include "ui/sound.h"

namespace Core {

void GameStateHandler::onCreate() {
    *_gameState = Korvel::GameState::LevelStarted;
    if (!_playerMovement.get())
        anvil::Log::error("level state " + gameObject().path() +
                          ": _playerMovement names no player; the level starts but nobody walks");
}

anvil::Transform* GameStateHandler::Player() const {
    Player::Movement* movement = _playerMovement.get();
    return movement ? &movement->transform() : nullptr;
}

void GameStateHandler::onEnable() {
    if (*_subscribed) return;
    LevelScreens::SubscribeViewHided(_unlockController.get(), this, [this] { ShowDebriefingView(); });
    *_subscribed = true;
}

void GameStateHandler::onDisable() {
    if (!*_subscribed) return;
    LevelScreens::UnsubscribeViewHided(_unlockController.get(), this);
    *_subscribed = false;
}

void GameStateHandler::onUpdate() {
    if (*_gameState == Korvel::GameState::LevelInProgress) {
        // The in-game bar follows the walk; it never goes back (a jump's arc may swing nearer an
        // earlier segment for a moment).
        if (Player::Movement* movement = _playerMovement.get()) {
            const float progress = movement->RouteProgress();
            if (progress > *_progress + 0.001f) {
                *_progress = progress;
                LevelScreens::SetProgress(progress);
            }
        }
        return;
    }
    if (*_gameState != Korvel::GameState::LevelStarted) return;
    if (!engine().input().primaryWentDown()) return;
    *_startFrame = engine().time().frameCount();
    SetState(Korvel::GameState::LevelInProgress);
    if (Player::Movement* movement = _playerMovement.get()) movement->StartMoving();
}

void GameStateHandler::SetState(Korvel::GameState aState) {
    if (*_gameState == aState) return;
    *_gameState = aState;
    EventStateChanged->invoke(aState);
}

void GameStateHandler::LevelInProgress() {
    SetState(Korvel::GameState::LevelInProgress);
}

void GameStateHandler::HidePlayControls() {
    LevelScreens::DisableTouchStick();
    if (auto* crosshair = engine().findObjectOfType<Korvel::CrossChair>())
        crosshair->gameObject().setActive(false);
}

void GameStateHandler::LevelComplete() {
    // A lost level cannot be completed afterwards, and a completed one is completed once.
    if (Ended()) return;
    SetState(Korvel::GameState::LevelCompleted);
    LevelScreens::SetProgress(1);
    HidePlayControls();
    // The bars of play leave before the unlock panel opens over the level.
    LevelScreens::HideInLevelControls();
    Korvel::Sound::Play(Korvel::Sfx::LevelComplete);
    if (!LevelScreens::UnlockWeapon(_unlockController.get())) ShowDebriefingView();
}

void GameStateHandler::ShowDebriefingView() {
    // The panel raises ViewHided once per close; a second close must not open a second debriefing.
    if (*_debriefingRequested) return;
    *_debriefingRequested = true;
    LevelScreens::HideInLevelControls();
    Hivekit::Core::HiveDelayed::Call(0.25f, [] { LevelScreens::ShowDebriefing(); });
}

void GameStateHandler::GameOver() {
    // Once the finish was reached (or the player died already) nothing can lose the level.
    if (Ended()) return;
    SetState(Korvel::GameState::PlayerDied);
    // The walk stops where the enemy caught the player: no point releases it behind the screen.
    if (Player::Movement* movement = _playerMovement.get()) movement->StopMoving();
    HidePlayControls();
    Korvel::Sound::Play(Korvel::Sfx::LevelLost);
    LevelScreens::HideInLevelControls();
    Hivekit::Core::HiveDelayed::Call(0.5f, [] { LevelScreens::ShowGameOver(); });
}

}  // namespace Core
