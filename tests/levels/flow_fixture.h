// The real flow content on a test engine: an asset database over assets/ with the types the
// start scene, the level scenes and the transition view use, content installed, a UI root and
// an injector that knows it.
#pragma once

#include <memory>
#include <thread>

#include "crafting/register_types.h"
#include "engine/anim/anim_types.h"
#include "engine/content/asset_database.h"
#include "engine/content/reflect.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/physics/physics_registry.h"
#include "engine/render/render_types.h"
#include "engine/ui/camera.h"
#include "engine/ui/label.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/ui_types.h"
#include "engine/ui/widget.h"
#include "framework/core/entity.h"
#include "framework/core/hive_engine.h"
#include "framework/inject/inject.h"
#include "framework/log/a.h"
#include "game/game.h"
#include "game/register_types.h"
#include "gameplay/register_types.h"
#include "levels/register_types.h"
#include "shell/register_types.h"
#include "ui/register_types.h"
#if defined(CS_HAVE_ENGINE_GFX)
#include "engine/render/blob_shadow.h"
#endif
#if defined(CS_HAVE_GAME_SERVICES)
#include "services/register_types.h"
#endif

namespace Korvel {
// The game root's UI root without its start-up: the fixture's controllers build their views there.
struct GameTestAccess {
    static void SetUiRoot(Game& aGame, anvil::UIRoot* aRoot) { aGame._uiRoot = aRoot; }
};
}  // namespace Korvel

namespace testing_flow {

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
#if defined(CS_HAVE_ENGINE_GFX)
#endif
#if defined(CS_HAVE_GAME_SERVICES)
        Korvel::registerGameServicesTypes(r);  // the start scene's facades
#endif
        return r;
    }();
    return registry;
}

struct FlowWorld {
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", flowRegistry()};
    anvil::GameObject* uiRootObject = nullptr;
    anvil::UIRoot* uiRoot = nullptr;
    std::shared_ptr<Hivekit::Inject::HiveInjectContainer> container =
        std::make_shared<Hivekit::Inject::HiveInjectContainer>();
    Korvel::Game game;  // not in the world: only the singleton the controllers are given

    FlowWorld() {
        anvil::installContent(engine, db);
        uiRootObject = &engine.createObject("UI Root");
        uiRoot = &uiRootObject->addComponent<anvil::UIRoot>();
        container->RegisterSingleton(*uiRoot);
        Korvel::GameTestAccess::SetUiRoot(game, uiRoot);
        container->RegisterSingletonAs<Korvel::IGameRoot>(game);
        Hivekit::Inject::HiveInject::SetInjector(container);
    }
    ~FlowWorld() {
        A::verbosity = Verbosity::Normal;  // the start-up turns the game's logging up
        A::stripHtmlTags = false;
        Hivekit::Inject::HiveInject::SetInjector(nullptr);
        Hivekit::Core::HiveEngine::Shutdown();
    }
    void frames(int n, float dt = 0.01f) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
    // Runs frames of dt until `done` or the game-time limit; returns the seconds that passed.
    template <class Fn>
    double until(Fn&& done, double limit = 5, float dt = 0.01f) {
        const double start = engine.time().time();
        while (!done() && engine.time().time() - start < limit) engine.step(dt);
        return engine.time().time() - start;
    }
    // For work on the scene loader's thread, which takes wall time however fast frames go: runs
    // frames until `done`, yielding between them, for at most `maxFrames` frames.
    template <class Fn>
    bool untilLoaded(Fn&& done, float dt = 1.0f / 60, int maxFrames = 2000000) {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            engine.step(dt);
            std::this_thread::yield();
        }
        return done();
    }
};

}  // namespace testing_flow
