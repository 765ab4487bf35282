#include "screens/level_screen_calls.h"

#include "framework/core/hive_engine.h"
#include "gameplay/interfaces/level_screens.h"
#include "overlays/health_bar.h"
#include "overlays/touch_stick.h"
#include "screens/debriefing.h"
#include "screens/game_over.h"
#include "screens/in_game.h"
#include "screens/popup_notify.h"
#include "screens/screen_support.h"
#include "shell/menu.h"

namespace Korvel {

void InstallLevelScreenCalls() {
    Core::LevelScreenCalls& calls = Core::LevelScreens::Calls();
    calls.hideInLevelControls = [] {
        if (auto* ingame = FindController<InGameController>())
            ingame->ShowRestartButton(false).ShowProgressBar(false);
    };
    calls.showDebriefing = [] {
        if (auto* debriefing = FindController<DebriefingController>()) debriefing->Show();
    };
    calls.showGameOver = [] {
        if (auto* over = FindController<GameOverController>()) over->Show();
    };
    calls.showPopup = [](const std::string& aText) {
        if (auto* popup = FindController<PopupNotifyController>()) popup->SetDescription(aText).Show();
    };
    calls.disableTouchStick = [] {
        if (auto* stick = FindController<TouchStickController>())
            stick->SetEnable(false).SetVisible(false).Reset();
    };
    calls.hideHealthBars = [] {
        if (auto* bars = FindController<HealthBarController>()) bars->Hide();
    };
    calls.touchStickDirection = [] {
        auto* stick = FindController<TouchStickController>();
        return stick ? stick->Direction() : anvil::Vec2(0.0f);
    };
    calls.setProgress = [](float aValue) {
        if (auto* ingame = FindController<InGameController>()) ingame->SetProgress(aValue);
    };
    calls.requestPlayerHealthBar = [] {
        auto* bars = FindController<HealthBarController>();
        return bars ? bars->RequestBar(HealthBarKind::Player) : -1;
    };
    calls.updateHealthBar = [](int aIndex, float aValue, anvil::Vec3 aWorldPosition) {
        if (auto* bars = FindController<HealthBarController>())
            bars->UpdateBarWorld(aIndex, aValue, aWorldPosition);
    };
    calls.releaseHealthBar = [](int aIndex) {
        if (auto* bars = FindController<HealthBarController>()) bars->ReleaseBar(aIndex);
    };
}

}  // namespace Korvel
