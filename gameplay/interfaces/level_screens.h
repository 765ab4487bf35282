// The seam between the level's gameplay and the screens that show its ends. The level state
// machine (GameStateHandler, the template triggers, the stick-driven player) decides *when* a
// screen opens; the screen controllers (in-game screen, debriefing, game over, popup, touch stick,
// health bars, the weapon-unlock panel) live in other folders and install their calls here from
// their registration functions. Until a call is installed it does nothing, which is how the game
// behaves when the menu holds no such controller.
//
// The sequences the gameplay makes through this seam:
//   finish reached:  UnlockWeapon(panel) -> (on the panel's ViewHided, or at once when nothing is
//                    being earned) HideInLevelControls() -> 0.25 s -> ShowDebriefing()
//   enemy reached the player (first time only):
//                    HideInLevelControls() -> 0.5 s -> ShowGameOver()
//   stick-driven player reaches the template finish:
//                    DisableTouchStick() -> HideInLevelControls() -> HideHealthBars() -> 0.25 s ->
//                    ShowDebriefing()
//   stick-driven player loses its last health in the template kill trigger:
//                    ShowPopup("Oops!") -> DisableTouchStick() -> HideInLevelControls() ->
//                    HideHealthBars() -> 1.25 s -> ShowGameOver()
// HideInLevelControls() stands for InGameController.ShowRestartButton(false) then
// ShowProgressBar(false); DisableTouchStick() for TouchStickController.SetEnable(false),
// SetVisible(false), Reset(), chained in that order.
#pragma once

#include <functional>
#include <string>

#include "engine/core/math.h"

namespace anvil {
class GameObject;
}

namespace Core {

struct LevelScreenCalls {
    std::function<void()> hideInLevelControls;
    std::function<void()> showDebriefing;
    std::function<void()> showGameOver;
    std::function<void(const std::string&)> showPopup;
    std::function<void()> disableTouchStick;
    std::function<void()> hideHealthBars;
    // The weapon-unlock panel of the level (the object configured as the handler's
    // `_unlockController`). subscribe/unsubscribe pair up with the handler's enable and disable;
    // unlockWeapon returns true when the panel took over, i.e. it will raise (or has raised) its
    // ViewHided to the subscribed callback.
    std::function<void(anvil::GameObject& panel, const void* owner, std::function<void()> viewHided)>
        subscribeViewHided;
    std::function<void(anvil::GameObject& panel, const void* owner)> unsubscribeViewHided;
    std::function<bool(anvil::GameObject& panel)> unlockWeapon;
    // The stick-driven player's inputs and bars.
    std::function<anvil::Vec2()> touchStickDirection;
    std::function<void(float)> setProgress;
    std::function<int()> requestPlayerHealthBar;
    std::function<void(int, float, anvil::Vec3)> updateHealthBar;
    std::function<void(int)> releaseHealthBar;
};

namespace LevelScreens {

// The installed calls; a folder that owns a controller sets its members once at start-up.
LevelScreenCalls& Calls();

void HideInLevelControls();
void ShowDebriefing();
void ShowGameOver();
void ShowPopup(const std::string& aText);
void DisableTouchStick();
void HideHealthBars();
void SubscribeViewHided(anvil::GameObject* aPanel, const void* aOwner, std::function<void()> aViewHided);
void UnsubscribeViewHided(anvil::GameObject* aPanel, const void* aOwner);
// False when there is no panel or no installed panel: the caller goes on as if ViewHided came.
bool UnlockWeapon(anvil::GameObject* aPanel);
anvil::Vec2 TouchStickDirection();
void SetProgress(float aValue);
int RequestPlayerHealthBar();  // -1 without health bars
void UpdateHealthBar(int aIndex, float aValue, anvil::Vec3 aWorldPosition);
void ReleaseHealthBar(int aIndex);

}  // namespace LevelScreens
}  // namespace Core
