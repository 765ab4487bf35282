#include "screens/register_types.h"

#include "engine/content/reflect.h"
#include "screens/debriefing.h"
#include "screens/flying_coins.h"
#include "screens/game_over.h"
#include "screens/in_game.h"
#include "screens/level_screen_calls.h"
#include "screens/lobby.h"
#include "screens/popup_notify.h"
#include "screens/sound_toggle.h"
#include "screens/tutorial_hints.h"
#include "shell/menu.h"
#include "shell/screen_registry.h"

namespace Korvel {

void registerGameScreensTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<LobbyView>();
    aRegistry.addComponent<CashBar>();
    aRegistry.addComponent<LevelProgress>();
    aRegistry.addComponent<ButtonsBar>();
    aRegistry.addComponent<InGameView>();
    aRegistry.addComponent<DebriefingView>();
    aRegistry.addComponent<FlyingCoin>();
    aRegistry.addComponent<FlyingCoinsView>();
    aRegistry.addComponent<GameOverView>();
    aRegistry.addComponent<PopupNotifyView>();
    aRegistry.addComponent<TutorialDragToMove>();
    aRegistry.addComponent<TutorialTapToPlay>();
    aRegistry.addComponent<SoundToggle>();
    RegisterScreenController("FlyingCoins", [](Menu& aMenu) { aMenu.Create<FlyingCoinsController>(); });
    RegisterScreenController("Lobby", [](Menu& aMenu) { aMenu.Create<LobbyController>(); });
    RegisterScreenController("InGame", [](Menu& aMenu) { aMenu.Create<InGameController>(); });
    RegisterScreenController("Debriefing", [](Menu& aMenu) { aMenu.Create<DebriefingController>(); });
    RegisterScreenController("GameOver", [](Menu& aMenu) { aMenu.Create<GameOverController>(); });
    // Not among the root's seven screens: made when the root first has something to tell.
    RegisterScreenController("PopupNotify", [](Menu& aMenu) { aMenu.Create<PopupNotifyController>(); });
    InstallLevelScreenCalls();
}

}  // namespace Korvel
