// The screens and overlays on a test engine: the real view templates under assets/, a UI root and
// camera, the level manager over scenes the test completes by hand, a preferences store in a
// fresh folder, the menu in the systems engine (driven every frame as the game root does) and the
// screen controllers created in the game root's order.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/content/reflect.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/ui/camera.h"
#include "engine/ui/root.h"
#include "engine/ui/ui_module.h"
#include "engine/ui/ui_types.h"
#include "framework/core/entity.h"
#include "framework/core/hive_engine.h"
#include "framework/framework_types.h"
#include "framework/inject/inject.h"
#include "framework/log/a.h"
#include "game/game.h"
#include "levels/level_loader.h"
#include "levels/level_manager.h"
#include "levels/resize_screen_handler.h"
#include "levels/transition_controller.h"
#include "shell/menu.h"
#include "shell/screen_registry.h"
#include "tests/levels/fake_scenes.h"
#include "tests/scratch_dir.h"
#include "tools/register_all_types.h"

namespace Korvel {
// The game root's UI root without its start-up: the controllers that ask for the root build there.
struct GameTestAccess {
    static void SetUiRoot(Game& aGame, anvil::UIRoot* aRoot) { aGame._uiRoot = aRoot; }
};
}  // namespace Korvel

namespace testing_screens {

inline anvil::TypeRegistry& screensRegistry() {
    // Every folder's types: the level scenes behind the screens carry the whole game's content.
    static anvil::TypeRegistry registry = [] {
        anvil::TypeRegistry r;
        tools::registerAllContentTypes(r);
        return r;
    }();
    return registry;
}

// Drives the systems engine every frame and physics step, as the game root does.
class SystemsDriver : public anvil::Component {
    ANVIL_COMPONENT(SystemsDriver)
protected:
    void onUpdate() override { Hivekit::Core::HiveEngine::Execute(); }
    void onFixedUpdate() override { Hivekit::Core::HiveEngine::ExecuteFixed(); }
};

struct ScreensWorld {
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", screensRegistry()};
    testing_util::ScratchDir data{"screens"};  // goes after the store that saves into it
    const std::filesystem::path& dataDir = data.path();
    anvil::PreferencesStore store{dataDir};
    std::shared_ptr<testing_flow::FakeScenes> scenes = std::make_shared<testing_flow::FakeScenes>();
    anvil::GameObject* uiRootObject = nullptr;
    anvil::UIRoot* uiRoot = nullptr;
    Korvel::LevelManager* levels = nullptr;
    Korvel::ResizeScreenHandler* resize = nullptr;
    Korvel::Menu* menu = nullptr;
    std::shared_ptr<Hivekit::Inject::HiveInjectContainer> container =
        std::make_shared<Hivekit::Inject::HiveInjectContainer>();
    Korvel::Game game;  // not in the world: only the singleton the controllers are given

    ScreensWorld() {
        anvil::installContent(engine, db);
        uiRootObject = &engine.createObject("UI Root");
        uiRoot = &uiRootObject->addComponent<anvil::UIRoot>();
        engine.createObject("UI Camera").addComponent<anvil::UICamera>();
        auto& root = engine.createObject("Game");
        auto& loader = root.addComponent<Korvel::LevelLoader>();
        loader.setSceneOperations(scenes);
        levels = &root.addComponent<Korvel::LevelManager>();
        auto preset = std::make_shared<Korvel::LevelsPreset>();
        preset->levels = {{"Level1", true}, {"Level2", true}, {"Level3", true}};
        levels->levelsPreset = anvil::AssetRef<Korvel::LevelsPreset>(preset);
        resize = &root.addComponent<Korvel::ResizeScreenHandler>();
        root.addComponent<SystemsDriver>();
        scenes->autoComplete = true;
        container->RegisterSingleton(*uiRoot);
        Korvel::GameTestAccess::SetUiRoot(game, uiRoot);
        container->RegisterSingletonAs<Korvel::IGameRoot>(game);
        container->RegisterSingleton(*levels);
        container->RegisterSingleton(*resize);
        Hivekit::Inject::HiveInject::SetInjector(container);
        menu = &Hivekit::Core::HiveEngine::Add<Korvel::Menu>(0);
    }
    ~ScreensWorld() {
        Hivekit::Inject::HiveInject::SetInjector(nullptr);
        Hivekit::Core::HiveEngine::Shutdown();
    }
    // The registered controllers in the game root's order.
    void createScreens() {
        menu->Create<Korvel::TransitionController>();
        for (const char* name : {"FlyingCoins", "Lobby", "InGame", "Debriefing", "GameOver", "TouchStick"})
            if (auto maker = Korvel::FindScreenController(name)) maker(*menu);
    }
    void frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
    template <class Fn>
    double until(Fn&& done, double limit = 10, float dt = 1.0f / 60) {
        const double start = engine.time().time();
        while (!done() && engine.time().time() - start < limit) engine.step(dt);
        return engine.time().time() - start;
    }
    // A press and release at a pixel, through the engine's input, one frame each.
    void tap(anvil::Vec2 pixel, int id = 0) {
        engine.input().pointerDown(id, pixel);
        frames(1);
        engine.input().pointerUp(id, pixel);
        frames(1);
    }
    // The pixel at the centre of a widget.
    anvil::Vec2 pixelOf(const anvil::UIWidget& w) {
        anvil::UIModule::of(engine).layout(engine);
        auto c = w.worldCorners();
        const anvil::Vec2 ui((c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2);
        return uiRoot->uiToScreen(ui);
    }
};

}  // namespace testing_screens
