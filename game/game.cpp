#include "game/game.h"

#include "crafting/craft_storage.h"
#include "crafting/created_weapon.h"
#include "crafting/merge.h"
#include "crafting/proceed_level_load.h"
#include "engine/content/preferences.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/core/transform.h"
#include "engine/ui/camera.h"
#include "engine/ui/root.h"
#include "framework/core/delayed_call.h"
#include "framework/core/hive_engine.h"
#include "framework/log/a.h"
#include "framework/prefs/save_box.h"
#include "levels/level_manager.h"
#include "levels/resize_screen_handler.h"
#include "levels/transition_controller.h"
#include "overlays/touch_stick.h"
#include "screens/popup_notify.h"
#include "services/stats_ids.h"
#include "services/stats_wrapper.h"
#include "shell/menu.h"
#include "shell/save_notice.h"
#include "shell/screen_registry.h"

namespace Korvel {

using Hivekit::Core::HiveDelayed;
using Hivekit::Core::HiveEngine;

void Game::Configure(Hivekit::Inject::IInjectContainer& aContainer) {
    aContainer.RegisterSingletonAs<IGameRoot>(*this);
    _uiRoot = engine().findObjectOfType<anvil::UIRoot>(true);
    if (_uiRoot.get()) aContainer.RegisterSingleton(*_uiRoot.get());
    _uiCamera = engine().findObjectOfType<anvil::UICamera>(true);
    if (_uiCamera.get()) aContainer.RegisterSingleton(*_uiCamera.get());
    _levelManager = getComponent<Korvel::LevelManager>();
    if (_levelManager.get()) aContainer.RegisterSingleton(*_levelManager.get());
    if (auto* resize = getComponent<ResizeScreenHandler>()) aContainer.RegisterSingleton(*resize);
}

void Game::onStart() {
    LoggerSetup();
    engine().time().setTargetFrameRate(60);
    if (anvil::UIRoot* root = UiRoot()) ActivateAll(root->transform());
    InitializeSystems();
    InitializeUI();
    auto* transition = HiveEngine::Get<Menu>()->GetController<TransitionController>();
    if (transition) transition->ShowImmediately();
    // The stick takes no touches and draws nothing until a level asks for it: the station's taps
    // go through to the containers, and no ring sits over the station or the screens.
    if (auto* stick = HiveEngine::Get<Menu>()->GetController<TouchStickController>())
        stick->SetEnable(false).SetVisible(false);
    anvil::Ref<Game> self(this);
    HiveDelayed::Call(kCoverHideDelay, [self] {
        if (!self.get()) return;
        if (auto* menu = HiveEngine::Get<Menu>())
            if (auto* t = menu->GetController<TransitionController>()) t->Hide();
    });
    // A data folder that cannot be written: the player hears it now, not after losing a level's
    // worth of progress.
    if (auto* prefs = anvil::PreferencesStore::currentOrNull(); prefs && prefs->savingDisabled())
        SaveNoticeView::Tell(prefs->savingDisabledReason());
    if (Korvel::LevelManager* levels = LevelManager()) {
        levels->EventFailLoading.add(this, &Game::LevelFailedHandler);
        _failSubscribed = true;
    }
    // A level that holds a game root of its own would start the game again inside the game (and
    // that one its first level, for ever): it is refused before any of it is in the world.
    // A level without the object that holds its entities has no play in it (nothing would start).
    const std::string container = LevelManager() ? LevelManager()->entityContainerName : std::string();
    engine().getOrAddModule<anvil::SceneManager>().setBuildCheck(
        [container](std::string_view aScene, const std::vector<std::unique_ptr<anvil::GameObject>>& aRoots,
                    anvil::ContentErrors& aErrors) {
            const std::string file = "scenes/" + std::string(aScene) + ".scene.json";
            bool hasContainer = container.empty();
            // One walk over the level, every build (a copy of a prepared level included, in the
            // frame that loads it): each component is told apart by its type's name, a dynamic
            // cast of each of a level's thousands of components costing several times as much.
            for (const auto& root : aRoots)
                root->visit(true, [&](const anvil::GameObject& o) {
                    for (const auto& c : o.components())
                        if (c->typeName() == Game::staticTypeName())
                            aErrors.push_back({file, o.path(), "Game",
                                               "a level may not hold a game root; the game has one already"});
                    if (!hasContainer && o.name() == container) hasContainer = true;
                    return true;
                });
            if (!hasContainer)
                aErrors.push_back(
                    {file, "", "",
                     "a level needs an object named \"" + container + "\" holding its entities"});
        });
    TryShowCraftingStation();
    StatsWrapper::Track(TrackId::GameStarted);
}

// The player hears of it in the popup notification, made the first time it is needed: the root
// creates only its seven screens. Without the screens in the build the message is only logged.
void Game::TellPlayer(const std::string& aText) {
    Menu* menu = HiveEngine::Get<Menu>();
    if (!menu) return;
    auto* popup = menu->GetController<PopupNotifyController>();
    if (!popup)
        if (ScreenControllerMaker make = FindScreenController("PopupNotify")) {
            make(*menu);
            popup = menu->GetController<PopupNotifyController>();
        }
    if (popup) popup->SetDescription(aText).Show();
}

void Game::LevelFailedHandler(const std::string& aSceneName) {
    _failedLevels->insert(aSceneName);
    const SaveBox record = SaveBoxLoader::Load();  // unchanged: the level was never played
    A::Warning("Level `" + aSceneName + "` could not be loaded; the next cycle offers another level.",
               "Game");
    // The player is not left on the cover: it fades, the station comes back with a word on screen.
    anvil::Ref<Game> self(this);
    if (Menu* menu = HiveEngine::Get<Menu>())
        if (auto* transition = menu->GetController<TransitionController>()) transition->Hide();
    const std::string text = "Level " + std::to_string(record.displayLevelIndex) + " could not load";
    HiveDelayed::Call(kFailedLevelNoticeDelay, [self, text] {
        Game* game = self.get();
        if (!game) return;
        game->TryShowCraftingStation();
        game->TellPlayer(text);
    });
}

void Game::LoggerSetup() {
    A::verbosity = Verbosity::Verbose;
    A::stripHtmlTags = true;
    A::Verbose(std::string(GameTemplate::Name) + " Ver." + GameTemplate::Version);
}

void Game::ActivateAll(anvil::Transform& aTransform) {
    for (std::size_t i = 0; i < aTransform.childCount(); ++i) {
        anvil::GameObject& child = aTransform.child(i).gameObject();
        if (!child.activeSelf()) child.setActive(true);
    }
}

void Game::InitializeSystems() {
    HiveEngine::Add<Menu>(0);
}

void Game::InitializeUI() {
    Menu* menu = HiveEngine::Get<Menu>();
    _controllers->clear();
    for (std::string_view name : kControllerOrder) {
        ScreenControllerMaker make = FindScreenController(name);
        if (!make) continue;  // a screen that is not part of this build
        const std::size_t before = menu->Controllers().size();
        make(*menu);
        if (menu->Controllers().size() > before)
            _controllers->emplace_back(name, menu->Controllers().back().get());
    }
}

IController* Game::Controller(std::string_view aName) const {
    for (const auto& [name, controller] : *_controllers)
        if (name == aName) return controller;
    return nullptr;
}

void Game::TryShowCraftingStation() {
    if (SkipCrafting()) {
        StartLevelLoading();
        return;
    }
    if (anvil::GameObject* old = ActiveCraftingStation()) engine().destroy(*old);
    anvil::GameObject* prefab = _craftingStationPrefab.get();
    if (!prefab) {
        A::Error("No crafting station template is configured; the level loads instead.", "Game");
        StartLevelLoading();
        return;
    }
    anvil::GameObject& station =
        engine().instantiate(*prefab, transform().position(), anvil::Quat(1, 0, 0, 0));
    ActiveCraftingStation(&station);
    if (auto* merge = station.getComponent<FpsEngine::ECS::MergeController>()) {
        if (auto* proceed = getComponent<FpsEngine::ECS::ProceedLevelLoad>()) proceed->Init(merge);
        merge->CraftingStageSaver(_craftResultSaver.get());
    }
}

void Game::StartLevelLoading() {
    Menu* menu = HiveEngine::Get<Menu>();
    TransitionController* transition = menu ? menu->GetController<TransitionController>() : nullptr;
    if (transition) transition->ShowImmediately();
    Korvel::LevelManager* levels = LevelManager();
    if (!levels) {
        A::Error("The game root has no LevelManager on its object; no level can load.", "Game");
        return;
    }
    anvil::Ref<Game> self(this);
    levels->OnLoaded([self] {
        if (Game* game = self.get()) game->LevelLoadedHandler();
    });
    SaveBox saveBox = SaveBoxLoader::Load();  // a negative index is mended there
    int levelIndex = saveBox.levelIndex < 0 ? 0 : saveBox.levelIndex;
    // A level that could not be loaded in this run is passed over for the next one in the list.
    const int total = levels->TotalLevels();
    while (levelIndex < total && _failedLevels->count(levels->SceneNameAt(levelIndex))) ++levelIndex;
    if (!_failedLevels->empty() && levelIndex >= total && int(_failedLevels->size()) >= total) {
        A::Error("No level of the list could be loaded; the game stays where it is.", "Game");
        if (transition) transition->Hide();
        return;
    }
    if (levelIndex < total)
        levels->LoadLevel(levelIndex);
    else
        levels->LoadRandom();
}

void Game::LevelLoadedHandler() {
    if (Menu* menu = HiveEngine::Get<Menu>())
        if (auto* transition = menu->GetController<TransitionController>()) transition->Hide();
    anvil::Ref<Game> self(this);
    HiveDelayed::Call(kLobbyDelay, [self] {
        if (Game* game = self.get())
            if (IController* lobby = game->Controller("Lobby")) lobby->Show();
    });
}

void Game::onUpdate() {
    HiveEngine::Execute();
}

void Game::onFixedUpdate() {
    HiveEngine::ExecuteFixed();
}

void Game::onDestroy() {
    if (_failSubscribed)
        if (Korvel::LevelManager* levels = LevelManager())
            levels->EventFailLoading.remove(this, &Game::LevelFailedHandler);
    _controllers->clear();
    if (Menu* menu = HiveEngine::Get<Menu>()) {
        // Controllers go first so their views are destroyed while the UI root still stands.
        menu->DestroyAllControllers();
        HiveEngine::Remove(*menu);
    }
}

void Game::reflect(anvil::TypeBuilder<Game>& t) {
    t.field("_skipCrafting", &Game::_skipCrafting);
    t.field("_craftingStationPrefab", &Game::_craftingStationPrefab);
    t.field("_craftResultSaver", &Game::_craftResultSaver);
}

}  // namespace Korvel
