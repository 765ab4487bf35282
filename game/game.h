// Game: the root of the running game, on one object of the start scene (with the LevelManager and
// its LevelLoader, the ResizeScreenHandler, ProceedLevelLoad and the CraftResultSaver). It is the
// injection bootstrapper: at creation it registers the singletons the screen controllers ask
// for; when first active it sets up logging and the frame rate, adds the menu of screen
// controllers, creates the controllers, covers the screen and starts the first cycle. It starts
// every cycle: the crafting station (TryShowCraftingStation) or, once the station is done or when
// crafting is skipped, the level (StartLevelLoading). Every frame and physics step it drives the
// systems engine; nothing else does. It sits above every other game folder; those below reach it
// only through IGameRoot (shell/game_root.h), which it registers for injection.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/game_object.h"
#include "engine/core/transient.h"
#include "framework/inject/inject.h"
#include "shell/game_root.h"

namespace anvil {
class UIRoot;
class UICamera;
}  // namespace anvil

namespace Korvel::FpsEngine::ECS {
class CraftResultSaver;
}

namespace Korvel {

class IController;
class LevelManager;
class Menu;

struct GameTemplate {
    GameTemplate() = delete;
    static constexpr const char* Name = "Game Template";
    static constexpr const char* Version = "1.2.1";
};

class Game : public Hivekit::Inject::HiveAbstractBootstrapper, public IGameRoot {
    ANVIL_COMPONENT(Game)
public:
    // The screen controllers the root creates, in its order (those nobody registered are skipped).
    static constexpr std::string_view kControllerOrder[] = {
        "Transition", "FlyingCoins", "Lobby", "InGame", "Debriefing", "GameOver", "TouchStick"};
    static constexpr float kCoverHideDelay = 0.15f;
    static constexpr float kLobbyDelay = 0.25f;

    Game() = default;
    Game(const Game& other) = default;

    static void reflect(anvil::TypeBuilder<Game>& t);

    // Configured.
    bool _skipCrafting = false;
    anvil::AssetRef<anvil::GameObject> _craftingStationPrefab;
    anvil::Ref<FpsEngine::ECS::CraftResultSaver> _craftResultSaver;

    // --skip-crafting: every cycle goes straight to the level, whatever the scene says.
    static void ForceSkipCrafting(bool aSkip) { _forceSkipCrafting = aSkip; }
    bool SkipCrafting() const { return _skipCrafting || _forceSkipCrafting; }

    void Configure(Hivekit::Inject::IInjectContainer& aContainer) override;

    anvil::GameObject* ActiveCraftingStation() const override { return _activeCraftingStation->get(); }
    void ActiveCraftingStation(anvil::GameObject* aStation) {
        _activeCraftingStation = anvil::Ref<anvil::GameObject>(aStation);
    }
    anvil::UIRoot* UiRoot() const override { return _uiRoot.get(); }
    anvil::UICamera* UiCamera() const { return _uiCamera.get(); }
    Korvel::LevelManager* LevelManager() const { return _levelManager.get(); }

    void StartLevelLoading() override;
    void TryShowCraftingStation() override;

    // The controller created for a name of kControllerOrder, or null when none was registered.
    IController* Controller(std::string_view aName) const;

    static constexpr float kFailedLevelNoticeDelay = 0.5f;
    // The levels that could not be loaded in this run (scene names); the next cycle skips them.
    const std::set<std::string>& FailedLevels() const { return *_failedLevels; }

protected:
    void onStart() override;
    void onUpdate() override;
    void onFixedUpdate() override;
    void onDestroy() override;

private:
    friend struct GameTestAccess;

    void LoggerSetup();
    void ActivateAll(anvil::Transform& aTransform);
    void InitializeSystems();
    void InitializeUI();
    void LevelLoadedHandler();
    void LevelFailedHandler(const std::string& aSceneName);
    void TellPlayer(const std::string& aText);

    static inline bool _forceSkipCrafting = false;

    anvil::Transient<anvil::Ref<anvil::GameObject>> _activeCraftingStation;
    anvil::Transient<anvil::UIRoot*> _uiRoot;
    anvil::Transient<anvil::UICamera*> _uiCamera;
    anvil::Transient<Korvel::LevelManager*> _levelManager;
    anvil::Transient<std::vector<std::pair<std::string_view, IController*>>> _controllers;
    anvil::Transient<std::set<std::string>> _failedLevels;
    anvil::Transient<bool> _failSubscribed;
};

}  // namespace Korvel
