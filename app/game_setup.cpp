// Start-up of the game: content types, the preferences store, the asset database and the start scene.
#include "app/game_setup.h"

#include <cstdio>
#include <filesystem>

#include "app/live_content.h"
#include "app/recording.h"
#include "app/start_clock.h"
#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/content/reflect.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "engine/ui/atlas.h"
#include "game/game.h"
#include "tools/register_all_types.h"
#include "ui/sound.h"
#ifdef CS_HAVE_SERVICES
#include "services/services_launch.h"
#endif

namespace app {

GameSetup::GameSetup() = default;
GameSetup::~GameSetup() = default;

int prepareGame(const Options& o, anvil::Engine& engine, GameSetup& setup,
                const std::function<void(anvil::PreferencesStore&)>& beforeScene) {
    std::error_code ec;
    if (!std::filesystem::is_directory(o.assets, ec)) {
        std::fprintf(stderr, "craftstrike: asset folder '%s' does not exist (see --assets)\n",
                     o.assets.c_str());
        return 1;
    }
    if (std::string what = o.servicesFile.empty() ? "" : notARegularFile(o.servicesFile); !what.empty()) {
        std::fprintf(stderr, "craftstrike: services settings file '%s' %s (see --services)\n",
                     o.servicesFile.c_str(), what.c_str());
        return 1;
    }
#ifdef CS_HAVE_SERVICES
    // The analytics facade reads its settings and keeps its outbox when the start scene creates it.
    Korvel::ServicesLaunch::Set({o.dataDir, o.servicesFile});
#endif
    // The window's first frame shows the UI: its atlas is drawn on a worker meanwhile.
    if (!o.headless) anvil::UIResources::prebuildGameAtlas();
    anvil::TypeRegistry& registry = anvil::TypeRegistry::global();
    tools::registerAllContentTypes(registry);
    // A damaged prefs.json is moved aside inside the store; the game then starts from defaults.
    setup.prefs = std::make_unique<anvil::PreferencesStore>(o.dataDir);
    if (beforeScene) beforeScene(*setup.prefs);
    setup.assets = std::make_unique<anvil::AssetDatabase>(o.assets, registry);
    anvil::SceneManager& scenes = anvil::installContent(engine, *setup.assets);
    // Headless frames take no real time, so loads finish in lock-step to keep a seeded run
    // the same frame by frame. So do a replay's and a fixed frame time's in the window: they are
    // to play as the recorded or seeded run did. Otherwise the window never waits on a load.
    scenes.setLockstepBuilds(o.headless || o.fixedFrameTime || !o.replay.empty());
    // A level's activation and the freeing of an unloaded one are spread over the cover's frames.
    anvil::applyFrameBudgets(engine, scenes);
    // The physics world's pools are made now, not in the frame of the first level that needs them.
    anvil::PhysicsWorld::of(engine);
    markStartPhase("stores");
    // Sound is for the window: the headless game installs none, so it never opens a device. The
    // bank renders and the device opens on worker threads: the first frame does not wait for them.
    if (!o.headless) {
        Korvel::Sound::Install(engine, *setup.assets, {.mute = o.mute, .inBackground = true});
        markStartPhase("sound");
    }

    Korvel::Game::ForceSkipCrafting(o.skipCrafting);
    const std::string scene = o.scene.empty() ? kStartScene : o.scene;
    std::string error = anvil::loadSceneNow(engine, scene, setup.assets.get());
    if (!error.empty()) {
        std::fprintf(stderr, "craftstrike: scene '%s' cannot be loaded:\n%s\n", scene.c_str(), error.c_str());
        return 1;
    }
    anvil::Log::info("craftstrike: scene " + scene + " loaded from " + o.assets);
    if (o.watch) installLiveContent(engine, *setup.assets, true);
    markStartPhase("scene");
    return 0;
}

}  // namespace app
