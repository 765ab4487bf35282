// Live content reload, the game's handlers: the level reload at the route point, the sound bank,
// and the problem panel.
#include "app/live_content.h"

#include <algorithm>
#include <string>

#include "app/content_panel.h"
#include "engine/audio/sound_desc.h"
#include "engine/content/asset_database.h"
#include "engine/content/live_reload.h"
#include "engine/content/validator.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/player/movement.h"
#include "levels/level_manager.h"
#include "ui/sound.h"

namespace app {

namespace {

// The level scene changed: load it again and put the player back where the route had brought
// them. The progress record is not touched (the weapon in hand comes from it, as at any load),
// and nothing is sent: a reload is not a new attempt.
void reloadLevel(anvil::Engine& engine, const std::string& scene) {
    Korvel::LevelManager* levels = engine.findObjectOfType<Korvel::LevelManager>();
    if (!levels || !levels->IsLevelLoaded() || levels->LastScene() != scene) {
        anvil::Log::info("content: " + scene + " is not the level being played; its next load reads it");
        return;
    }
    std::int32_t point = 0;
    bool moving = false;
    if (auto* movement = engine.findObjectOfType<Player::Movement>()) {
        point = movement->RouteFinished() ? 0 : movement->CurrentPoint();
        moving = movement->Started() && !movement->RouteFinished();
    }
    if (auto* state = engine.findObjectOfType<Core::GameStateHandler>(); state && !state->InProgress())
        moving = false;  // the lobby, the finish or a game over: the level starts as loaded
    if (!moving) point = 0;
    anvil::Log::info("content: reloading " + scene + " at route point " + std::to_string(point));
    anvil::Engine* e = &engine;
    levels->UnloadCurrentAndLoad(scene).OnLoaded([e, scene, point, moving] {
        auto* movement = e->findObjectOfType<Player::Movement>();
        auto* state = e->findObjectOfType<Core::GameStateHandler>();
        if (moving && state) state->LevelInProgress();
        if (movement) movement->ResumeAt(point, moving);
        anvil::Log::info("content: " + scene + " reloaded" +
                         (moving ? ", the player walks on from route point " + std::to_string(point) : ""));
    });
}

}  // namespace

anvil::LiveReload& installLiveContent(anvil::Engine& engine, anvil::AssetDatabase& db, bool watch) {
    if (auto* existing = engine.module<anvil::LiveReload>()) return *existing;
    auto& live = engine.addModule<anvil::LiveReload>(engine, db, anvil::TypeRegistry::global(),
                                                     anvil::ContentChecks::global());
    anvil::Engine* e = &engine;
    live.sceneChanged = [e](const std::string& scene) { reloadLevel(*e, scene); };
    live.onDataReloaded("SoundBank", [](anvil::DataAsset& bank) {
        Korvel::Sound::ReloadBank(static_cast<anvil::SoundBank&>(bank));
    });
    const std::filesystem::path root = db.root();
    live.problemsChanged = [e, root](const anvil::ContentErrors& problems) {
        ContentPanel::Show(*e, root, problems);
    };
    if (watch) {
        std::string error;
        if (!live.start(&error)) anvil::Log::warning("content: cannot watch " + root.string() + ": " + error);
    }
    return live;
}

void toggleLiveContent(anvil::Engine& engine) {
    anvil::AssetDatabase* db = anvil::AssetDatabase::currentOrNull();
    if (!db) return;
    anvil::LiveReload& live = installLiveContent(engine, *db, false);
    if (live.watching()) {
        live.stop();
        ContentPanel::Show(engine, db->root(), {});
        return;
    }
    std::string error;
    if (!live.start(&error))
        anvil::Log::warning("content: cannot watch " + db->root().string() + ": " + error);
}

}  // namespace app
