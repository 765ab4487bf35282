#include "screens/screen_support.h"

#include <exception>

#include "engine/content/preferences.h"
#include "engine/core/component.h"
#include "engine/core/engine.h"
#include "engine/ui/widget.h"
#include "framework/core/delayed_call.h"
#include "framework/inject/inject.h"
#include "framework/log/a.h"
#include "levels/level_manager.h"
#include "levels/resize_screen_handler.h"
#include "levels/transition_controller.h"
#include "shell/game_root.h"
#include "shell/save_notice.h"

namespace Korvel {

namespace {
std::function<void()>& craftingHook() {
    static std::function<void()> hook;
    return hook;
}
}  // namespace

float TopRestY(const anvil::UIWidget& aView, const anvil::UIWidget& aTop) {
    return static_cast<float>(aView.height()) / 2 - static_cast<float>(aTop.height()) / 2 + 10;
}

float TopHiddenY(const anvil::UIWidget& aView, const anvil::UIWidget& aTop) {
    return static_cast<float>(aView.height()) / 2 + static_cast<float>(aTop.height()) / 2;
}

void FollowScreenSize(ResizeScreenHandler* aHandler, anvil::Ref<anvil::Component> aOwner,
                      std::function<void()> aUpdate) {
    if (aHandler)
        aHandler->OnResizeEvent([aOwner, aUpdate](anvil::Vec2, float) {
            if (!aOwner) return;
            // The view's stretch over the root follows the new virtual size first (on a wide screen
            // the virtual height changes too), so the layout reads the size it will be shown at.
            if (auto* w = aOwner->getComponent<anvil::UIWidget>(); w && w->isAnchored()) w->updateAnchors();
            aUpdate();
        });
    aUpdate();
}

void LoadRecord(SaveBox& aSaveBox) {
    if (anvil::PreferencesStore::currentOrNull()) SaveBoxLoader::Load(aSaveBox);
}

bool WriteRecord(const SaveBox& aSaveBox, const char* aSender) {
    if (!anvil::PreferencesStore::currentOrNull()) {
        A::Error("No preferences store: the progress record was not written.", aSender);
        return false;
    }
    try {
        SaveBoxLoader::Write(aSaveBox);
        return true;
    } catch (const std::exception& e) {
        A::Error(std::string("The progress record was not written: ") + e.what(), aSender);
        SaveNoticeView::Tell(e.what());
        return false;
    }
}

void TryShowCraftingStation() {
    if (auto& hook = craftingHook()) {
        hook();
        return;
    }
    if (IGameRoot* game = Hivekit::Inject::HiveInject::Find<IGameRoot>()) {
        game->TryShowCraftingStation();
        return;
    }
    A::Warning("No game root to show the next crafting station.", "Screens");
}

void SetCraftingStationHook(std::function<void()> aHook) {
    craftingHook() = std::move(aHook);
}

void LeaveLevelForStation(LevelManager* aLevels, float aDelay, float aCoverDelay) {
    using Hivekit::Core::HiveDelayed;
    HiveDelayed::Call(aDelay, [aLevels, aCoverDelay] {
        auto* transition = FindController<TransitionController>();
        if (!transition || !aLevels) {
            TryShowCraftingStation();
            return;
        }
        transition->OnShowComplete([aLevels, transition] {
            aLevels->UnloadLevel(aLevels->LastScene()).OnUnloaded([transition] {
                transition->Hide();
                HiveDelayed::Call(0.25f, [] { TryShowCraftingStation(); });
            });
        });
        transition->Show(aCoverDelay);
    });
}

}  // namespace Korvel
