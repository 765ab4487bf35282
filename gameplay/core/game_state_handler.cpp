// GameStateHandler: the level's state machine. Delays are the framework's delayed calls, so they
// run on scaled game time.
#include "gameplay/core/game_state_handler.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "framework/core/delayed_call.h"
#include "gameplay/core/level_screens.h"
#include "ui/sound.h"

namespace Core {

void GameStateHandler::onCreate() {
    *_gameState = Korvel::GameState::LevelStarted;
    // A missing player is logged and not fatal: Player() then returns null and onUpdate() skips
    // StartMoving(), while the state still moves to LevelInProgress.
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
    // The callback captures this, and this is also the owner key by which onDisable() removes it.
    // The _subscribed flag keeps the two calls paired, so repeated enabling does not subscribe
    // twice.
    LevelScreens::SubscribeViewHided(_unlockController.get(), this, [this] { ShowDebriefingView(); });
    *_subscribed = true;
}

void GameStateHandler::onDisable() {
    if (!*_subscribed) return;
    LevelScreens::UnsubscribeViewHided(_unlockController.get(), this);
    *_subscribed = false;
}

void GameStateHandler::onUpdate() {
    // Presses are read only before the start; afterwards this update does nothing.
    if (*_gameState != Korvel::GameState::LevelStarted) return;
    if (!engine().input().primaryWentDown()) return;
    *_startFrame = engine().time().frameCount();
    // _startFrame is set before this call, so listeners of the change can already read
    // StartFrame(). StartMoving() comes after it and runs with the level in progress.
    SetState(Korvel::GameState::LevelInProgress);
    if (Player::Movement* movement = _playerMovement.get()) movement->StartMoving();
}

// Stores the state before raising the event, so a listener that calls GetGameState() sees the
// value it was passed. Setting the current state again raises nothing.
void GameStateHandler::SetState(Korvel::GameState aState) {
    if (*_gameState == aState) return;
    *_gameState = aState;
    EventStateChanged->invoke(aState);
}

void GameStateHandler::LevelInProgress() {
    SetState(Korvel::GameState::LevelInProgress);
}

void GameStateHandler::LevelComplete() {
    // Deliberately no state check: reaching the finish completes the level whatever happened.
    SetState(Korvel::GameState::LevelCompleted);
    Korvel::Sound::Play(Korvel::Sfx::LevelComplete);
    // When this returns true the panel takes over, and the debriefing follows from its ViewHided
    // callback. False, as with no panel set, leads straight to the debriefing.
    if (!LevelScreens::UnlockWeapon(_unlockController.get())) ShowDebriefingView();
}

void GameStateHandler::ShowDebriefingView() {
    // The panel raises ViewHided once per close; a second close must not open a second debriefing.
    if (*_debriefingRequested) return;
    *_debriefingRequested = true;
    LevelScreens::HideInLevelControls();
    // The lambda captures nothing, so the pending call does not depend on this handler still
    // existing 0.25 later.
    Hivekit::Core::HiveDelayed::Call(0.25f, [] { LevelScreens::ShowDebriefing(); });
}

void GameStateHandler::GameOver() {
    // Several enemies may reach the player; this check lets the sound and the game-over screen be
    // triggered once for that death.
    if (*_gameState == Korvel::GameState::PlayerDied) return;
    SetState(Korvel::GameState::PlayerDied);
    Korvel::Sound::Play(Korvel::Sfx::LevelLost);
    LevelScreens::HideInLevelControls();
    Hivekit::Core::HiveDelayed::Call(0.5f, [] { LevelScreens::ShowGameOver(); });
}

}  // namespace Core
