// The level's calls into the screens: each goes through the installed function, or does nothing.
#include "gameplay/interfaces/level_screens.h"

namespace Core::LevelScreens {

LevelScreenCalls& Calls() {
    static LevelScreenCalls calls;
    return calls;
}

void HideInLevelControls() {
    if (Calls().hideInLevelControls) Calls().hideInLevelControls();
}
void ShowDebriefing() {
    if (Calls().showDebriefing) Calls().showDebriefing();
}
void ShowGameOver() {
    if (Calls().showGameOver) Calls().showGameOver();
}
void ShowPopup(const std::string& aText) {
    if (Calls().showPopup) Calls().showPopup(aText);
}
void DisableTouchStick() {
    if (Calls().disableTouchStick) Calls().disableTouchStick();
}
void HideHealthBars() {
    if (Calls().hideHealthBars) Calls().hideHealthBars();
}
void SubscribeViewHided(anvil::GameObject* aPanel, const void* aOwner, std::function<void()> aViewHided) {
    if (aPanel && Calls().subscribeViewHided)
        Calls().subscribeViewHided(*aPanel, aOwner, std::move(aViewHided));
}
void UnsubscribeViewHided(anvil::GameObject* aPanel, const void* aOwner) {
    if (aPanel && Calls().unsubscribeViewHided) Calls().unsubscribeViewHided(*aPanel, aOwner);
}
bool UnlockWeapon(anvil::GameObject* aPanel) {
    return aPanel && Calls().unlockWeapon && Calls().unlockWeapon(*aPanel);
}
anvil::Vec2 TouchStickDirection() {
    return Calls().touchStickDirection ? Calls().touchStickDirection() : anvil::Vec2(0.0f);
}
void SetProgress(float aValue) {
    if (Calls().setProgress) Calls().setProgress(aValue);
}
int RequestPlayerHealthBar() {
    return Calls().requestPlayerHealthBar ? Calls().requestPlayerHealthBar() : -1;
}
void UpdateHealthBar(int aIndex, float aValue, anvil::Vec3 aWorldPosition) {
    if (aIndex >= 0 && Calls().updateHealthBar) Calls().updateHealthBar(aIndex, aValue, aWorldPosition);
}
void ReleaseHealthBar(int aIndex) {
    if (aIndex >= 0 && Calls().releaseHealthBar) Calls().releaseHealthBar(aIndex);
}

}  // namespace Core::LevelScreens
