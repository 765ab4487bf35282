// The test world every game test and benchmark builds on: the real content under assets/ on a test
// engine, a save in a fresh scratch folder, the framework's systems driven as the game root drives
// them, and frames, taps and waits through the engine's own clock and input. Four presets build
// what a test needs in a line or two:
//   LevelWorld world;            world.load("Level1");   a level, its screen calls recorded
//   StationWorld world("name");                          the start scene with the crafting station
//   ScreensWorld world;          world.createScreens();  the screens over a hand-driven level manager
//   FlowWorld world;                                     the flow's content, a UI root and the game root
// The level tests link only the folders the flow uses, so their world registers only those types.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crafting/craft_item.h"
#include "crafting/crafting_settings.h"
#include "crafting/material_panels.h"
#include "crafting/register_types.h"
#include "engine/anim/anim_types.h"
#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/content/reflect.h"
#include "engine/content/scene_manager.h"
#include "engine/core/camera_math.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/physics/physics_registry.h"
#include "engine/physics/physics_world.h"
#include "engine/render/blob_shadow.h"
#include "engine/render/camera.h"
#include "engine/render/render_types.h"
#include "engine/ui/camera.h"
#include "engine/ui/label.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/ui_module.h"
#include "engine/ui/ui_types.h"
#include "engine/ui/widget.h"
#include "framework/core/entity.h"
#include "framework/core/hive_engine.h"
#include "framework/inject/inject.h"
#include "framework/log/a.h"
#include "game/game.h"
#include "game/register_types.h"
#include "gameplay/chase/enemy_movement.h"
#include "gameplay/chase/player_killer.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/interfaces/level_screens.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/register_types.h"
#include "levels/level_loader.h"
#include "levels/level_manager.h"
#include "levels/register_types.h"
#include "levels/resize_screen_handler.h"
#include "levels/transition_controller.h"
#include "shell/game_root.h"
#include "shell/menu.h"
#include "shell/register_types.h"
#include "shell/screen_registry.h"
#include "tests/levels/fake_scenes.h"
#include "tests/scratch_dir.h"
#include "tools/register_all_types.h"
#include "ui/register_types.h"
#if defined(CS_HAVE_GAME_SERVICES)
#include "services/register_types.h"
#endif

namespace Korvel {
// The game root's UI root without its start-up: the controllers that ask for the root build there.
struct GameTestAccess {
    static void SetUiRoot(Game& aGame, anvil::UIRoot* aRoot) { aGame._uiRoot = aRoot; }
};
}  // namespace Korvel

namespace testing_world {

// Every content type of the game.
inline anvil::TypeRegistry& registry() {
    static anvil::TypeRegistry r = [] {
        anvil::TypeRegistry reg;
        tools::registerAllContentTypes(reg);
        return reg;
    }();
    return r;
}

// Runs the framework's systems each frame and physics step, as the game root does.
class SystemsDriver : public anvil::Component {
    ANVIL_COMPONENT(SystemsDriver)
protected:
    void onUpdate() override { Hivekit::Core::HiveEngine::Execute(); }
    void onFixedUpdate() override { Hivekit::Core::HiveEngine::ExecuteFixed(); }
};

// What every world leaves behind for the next test: logging as it was, no injector, no systems.
inline void resetFramework() {
    A::verbosity = Verbosity::Normal;  // the start-up turns the game's logging up
    A::stripHtmlTags = false;
    Hivekit::Inject::HiveInject::SetInjector(nullptr);
    Hivekit::Core::HiveEngine::Shutdown();
}

// Frames, waits and taps on an engine, shared by the presets (each keeps its own step length).
inline void stepFrames(anvil::Engine& aEngine, int aFrames, float aDt) {
    for (int i = 0; i < aFrames; ++i) aEngine.step(aDt);
}
// Runs frames of aDt until `done` or the game-time limit; returns the seconds that passed.
template <class Fn>
double stepUntil(anvil::Engine& aEngine, Fn&& done, double aLimit, float aDt) {
    const double start = aEngine.time().time();
    while (!done() && aEngine.time().time() - start < aLimit) aEngine.step(aDt);
    return aEngine.time().time() - start;
}
// For work on the scene loader's thread, which takes wall time however fast frames go: runs frames
// until `done`, yielding between them, for at most `aMaxFrames` frames.
template <class Fn>
bool stepUntilLoaded(anvil::Engine& aEngine, Fn&& done, float aDt, int aMaxFrames) {
    for (int i = 0; i < aMaxFrames && !done(); ++i) {
        aEngine.step(aDt);
        std::this_thread::yield();
    }
    return done();
}
// A press and a release one frame later at a pixel, through the engine's input.
inline void tapPixel(anvil::Engine& aEngine, anvil::Vec2 aPixel, int aPointer, float aDt) {
    aEngine.input().pointerDown(aPointer, aPixel);
    aEngine.step(aDt);
    aEngine.input().pointerUp(aPointer, aPixel);
    aEngine.step(aDt);
}

// ---- A level ----------------------------------------------------------------------------------

// Records the level's screen calls with the game time at which each came.
struct ScreenRecorder {
    std::vector<std::pair<std::string, double>> calls;
    std::vector<float> progress;  // every value the level bar was given
    float lastProgress = -1;
    explicit ScreenRecorder(anvil::Engine& engine) {
        auto& c = Core::LevelScreens::Calls();
        c = {};
        auto rec = [this, &engine](std::string name) {
            return [this, &engine, name] { calls.emplace_back(name, engine.time().time()); };
        };
        c.hideInLevelControls = rec("HideInLevelControls");
        c.showDebriefing = rec("ShowDebriefing");
        c.showGameOver = rec("ShowGameOver");
        c.disableTouchStick = rec("DisableTouchStick");
        c.hideHealthBars = rec("HideHealthBars");
        c.setProgress = [this](float v) {
            progress.push_back(v);
            lastProgress = v;
        };
        c.showPopup = [this, &engine](const std::string& t) {
            calls.emplace_back("ShowPopup " + t, engine.time().time());
        };
    }
    ~ScreenRecorder() { Core::LevelScreens::Calls() = {}; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& c : calls) out.push_back(c.first);
        return out;
    }
    double timeOf(const std::string& name) const {
        for (auto& c : calls)
            if (c.first == name) return c.second;
        return -1;
    }
};

// A save in a fresh folder whose last crafted weapon is Firestorm (id 1): the player rig's weapon
// receiver puts that weapon in the hand when a level loads.
inline std::unique_ptr<anvil::PreferencesStore> firestormSave(const std::filesystem::path& aDir) {
    auto prefs = std::make_unique<anvil::PreferencesStore>(aDir);
    prefs->setInt("weaponId", 1);
    return prefs;
}

// A level scene played on its own: lock-step loads, physics layers applied, the level's screen
// calls recorded instead of shown, presses at screen points of world positions.
struct LevelWorld {
    testing_util::ScratchDir dataDir{"gameplay"};  // goes last, after the store that saves into it
    std::unique_ptr<anvil::PreferencesStore> prefs = firestormSave(dataDir);
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", registry()};
    ScreenRecorder screens{engine};
    static constexpr float kDt = 1.0f / 60;

    // With `aDriveSystems` off the scene's own game root drives the framework's systems.
    explicit LevelWorld(bool aDriveSystems = true) {
        anvil::installContent(engine, db).setLockstepBuilds(true);
        anvil::PhysicsWorld::of(engine);  // applies data/PhysicsLayers before any content uses its names
        if (aDriveSystems) engine.createObject("Hive Driver").addComponent<SystemsDriver>();
    }
    ~LevelWorld() { resetFramework(); }
    std::string load(const std::string& scene) { return anvil::loadSceneNow(engine, scene, &db); }

    void frames(int n) { stepFrames(engine, n, kDt); }
    void seconds(double s) { frames(int(s / kDt + 0.5)); }
    // True once `done`, false when the game-time limit passed first.
    template <class Fn>
    bool until(Fn&& done, double limit) {
        const double start = engine.time().time();
        while (!done()) {
            if (engine.time().time() - start > limit) return false;
            engine.step(kDt);
        }
        return true;
    }

    anvil::CameraView view() {
        anvil::CameraView v;
        engine.mainCameraView(v);
        return v;
    }
    anvil::Vec2 screenPoint(anvil::Vec3 world) {
        anvil::Vec3 s = view().worldToScreenPoint(world);
        return {s.x, s.y};
    }
    void press(anvil::Vec2 at) { tapPixel(engine, at, anvil::kMousePointer, kDt); }
    void pressAt(anvil::Vec3 world) { press(screenPoint(world)); }
    // The chest of an enemy, where a shot aims.
    static anvil::Vec3 chest(const Enemy::Enemy& e) {
        return e.transform().position() + anvil::Vec3(0, 1.2f, 0) * e.transform().lossyScale().y;
    }

    Core::GameStateHandler* state() { return engine.findObjectOfType<Core::GameStateHandler>(); }
    std::vector<Enemy::Enemy*> livingEnemies() {
        std::vector<Enemy::Enemy*> out;
        for (auto* e : engine.findObjectsOfType<Enemy::Enemy>())
            if (!e->IsDead()) out.push_back(e);
        return out;
    }
};

// An enemy template at `aAt`, chasing for the level's state (as a level placement sets it).
inline anvil::GameObject& placeEnemy(anvil::Engine& aEngine, const anvil::GameObject& aTemplate,
                                     anvil::Vec3 aAt, Core::GameStateHandler* aState) {
    anvil::GameObject& g = aEngine.instantiate(aTemplate, aAt, anvil::Quat(1, 0, 0, 0));
    g.getComponent<Enemy::EnemyMovement>()->_gameStateHandler = anvil::Ref(aState);
    g.getComponent<Enemy::PlayerKiller>()->_gameStateHandler = anvil::Ref(aState);
    return g;
}

// Every enemy walks slowly (0.05 units a second) toward the player from any distance, so with the
// player far off they chase for as long as a benchmark runs without arriving.
inline void chaseSlowly(anvil::Engine& aEngine) {
    for (auto* m : aEngine.findObjectsOfType<Enemy::EnemyMovement>()) {
        m->_speed = 0.05f;
        m->_distanceToStartWalk = 10000;
        anvil::HookCaller::create(*m);  // the speed is taken when it is created
    }
}

// ---- The crafting station ---------------------------------------------------------------------

// The real game from its start scene: the game root, the crafting station from assets/, a save in
// a fresh folder, and input at the screen positions of what the player sees.
struct StationWorld {
    testing_util::ScratchDir data;  // goes last, after the store and the engine that may save into it
    const std::filesystem::path& dataDir = data.path();
    std::unique_ptr<anvil::PreferencesStore> prefs;
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", registry()};
    std::string loadError;

    explicit StationWorld(const std::string& aName, bool aLoadStart = true) : data(aName) {
        prefs = std::make_unique<anvil::PreferencesStore>(dataDir);
        anvil::installContent(engine, db).setLockstepBuilds(true);
        engine.screen().setSize(414, 896);
        anvil::Random::seed(7);
        if (aLoadStart) loadError = anvil::loadSceneNow(engine, "Start", &db);
    }
    ~StationWorld() {
        Korvel::Game::ForceSkipCrafting(false);
        resetFramework();
    }
    void frames(int n, float dt = 1.0f / 60) { stepFrames(engine, n, dt); }
    // Game time in frames of 1/60 s.
    void seconds(double s) { frames(static_cast<int>(s * 60 + 0.5)); }
    template <class Fn>
    bool untilLoaded(Fn&& done, int maxFrames = 4000) {
        return stepUntilLoaded(engine, done, 1.0f / 60, maxFrames);
    }

    Korvel::Game* game() { return engine.findObjectOfType<Korvel::Game>(); }
    anvil::GameObject* station() { return game() ? game()->ActiveCraftingStation() : nullptr; }
    template <class T>
    T* inStation() {
        anvil::GameObject* s = station();
        return s ? s->getComponentInChildren<T>(true) : nullptr;
    }

    // A press and release over the world point, as a finger would make them.
    void tapAt(anvil::Vec3 aWorld, int aPointer = anvil::kMousePointer) {
        anvil::Camera* camera = anvil::Camera::main();
        ASSERT_NE(camera, nullptr);
        anvil::Vec3 s = camera->worldToScreenPoint(aWorld);
        tapPixel(engine, {s.x, s.y}, aPointer, 1.0f / 60);
    }
    Korvel::FpsEngine::ECS::CraftingMaterialStorage* container(std::int32_t aMaterialId) {
        auto* panels = inStation<Korvel::FpsEngine::ECS::MaterialPanelsController>();
        if (!panels) return nullptr;
        for (auto& s : panels->Storages())
            if (auto* storage = s.get())
                if (storage->GetCraftingMaterial() && storage->GetCraftingMaterial()->Id() == aMaterialId)
                    return storage;
        return nullptr;
    }
    // The middle of a container's tap volume.
    anvil::Vec3 containerPoint(std::int32_t aMaterialId) {
        auto* c = container(aMaterialId);
        return c ? c->Collider()->worldCenter() : anvil::Vec3(0.0f);
    }
    void tapMaterial(std::int32_t aMaterialId) { tapAt(containerPoint(aMaterialId)); }
};

// ---- The screens ------------------------------------------------------------------------------

// The screens and overlays: the real view templates, a UI root and camera, the level manager over
// scenes the test completes by hand, a save in a fresh folder, the menu in the systems engine
// (driven every frame as the game root does) and the screen controllers in the game root's order.
struct ScreensWorld {
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", registry()};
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
    void frames(int n, float dt = 1.0f / 60) { stepFrames(engine, n, dt); }
    template <class Fn>
    double until(Fn&& done, double limit = 10, float dt = 1.0f / 60) {
        return stepUntil(engine, done, limit, dt);
    }
    // A press and release at a pixel, through the engine's input, one frame each.
    void tap(anvil::Vec2 pixel, int id = 0) { tapPixel(engine, pixel, id, 1.0f / 60); }
    // The pixel at the centre of a widget.
    anvil::Vec2 pixelOf(const anvil::UIWidget& w) {
        anvil::UIModule::of(engine).layout(engine);
        auto c = w.worldCorners();
        const anvil::Vec2 ui((c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2);
        return uiRoot->uiToScreen(ui);
    }
};

// ---- The level flow ---------------------------------------------------------------------------

// The types the start scene, the level scenes and the transition view use: the flow's own tests
// link only those folders.
inline anvil::TypeRegistry& flowRegistry() {
    static anvil::TypeRegistry registry = [] {
        anvil::TypeRegistry r;
        anvil::registerEngineUiTypes(r);
        r.addComponent<Hivekit::Core::HiveEntity>();
        anvil::registerEngineRenderTypes(r);
        anvil::registerEnginePhysicsTypes(r);
        anvil::registerEngineAnimTypes(r);
        Korvel::registerGameLevelsTypes(r);
        // The start scene's game root and the player rig in every level.
        Korvel::registerGameGameplayTypes(r);
        Korvel::registerGameCraftingTypes(r);
        Korvel::registerGameShellTypes(r);
        Korvel::registerGameRootTypes(r);
        Korvel::registerGameUiTypes(r);  // the levels' weapon-unlock panel has a button
#if defined(CS_HAVE_GAME_SERVICES)
        Korvel::registerGameServicesTypes(r);  // the start scene's facades
#endif
        return r;
    }();
    return registry;
}

// The flow's content on a test engine with a UI root and an injector that knows it and the game
// root, which is not in the world: only the singleton the controllers are given.
struct FlowWorld {
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", flowRegistry()};
    anvil::GameObject* uiRootObject = nullptr;
    anvil::UIRoot* uiRoot = nullptr;
    std::shared_ptr<Hivekit::Inject::HiveInjectContainer> container =
        std::make_shared<Hivekit::Inject::HiveInjectContainer>();
    Korvel::Game game;

    FlowWorld() {
        anvil::installContent(engine, db);
        uiRootObject = &engine.createObject("UI Root");
        uiRoot = &uiRootObject->addComponent<anvil::UIRoot>();
        container->RegisterSingleton(*uiRoot);
        Korvel::GameTestAccess::SetUiRoot(game, uiRoot);
        container->RegisterSingletonAs<Korvel::IGameRoot>(game);
        Hivekit::Inject::HiveInject::SetInjector(container);
    }
    ~FlowWorld() { resetFramework(); }
    void frames(int n, float dt = 0.01f) { stepFrames(engine, n, dt); }
    template <class Fn>
    double until(Fn&& done, double limit = 5, float dt = 0.01f) {
        return stepUntil(engine, done, limit, dt);
    }
    template <class Fn>
    bool untilLoaded(Fn&& done, float dt = 1.0f / 60, int maxFrames = 2000000) {
        return stepUntilLoaded(engine, done, dt, maxFrames);
    }
};

}  // namespace testing_world
