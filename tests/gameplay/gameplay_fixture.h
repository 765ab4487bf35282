// Test worlds for the level gameplay: the real content (every type registered, physics layers
// applied, content installed) with the framework's systems driven every frame as the game root
// drives them, presses injected through the engine's input at screen points, and the screen
// calls of the level recorded instead of shown.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/content/reflect.h"
#include "engine/content/scene_manager.h"
#include "engine/core/camera_math.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "framework/core/hive_engine.h"
#include "framework/inject/inject.h"
#include "framework/log/a.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/interfaces/level_screens.h"
#include "gameplay/level_state/game_state_handler.h"
#include "tests/scratch_dir.h"
#include "tools/register_all_types.h"

namespace testing_gameplay {

inline anvil::TypeRegistry& registry() {
    static anvil::TypeRegistry r = [] {
        anvil::TypeRegistry reg;
        tools::registerAllContentTypes(reg);
        return reg;
    }();
    return r;
}

// Runs the framework's systems each frame and physics step, as the game root does.
class HiveDriver : public anvil::Component {
    ANVIL_COMPONENT(HiveDriver)
protected:
    void onUpdate() override { Hivekit::Core::HiveEngine::Execute(); }
    void onFixedUpdate() override { Hivekit::Core::HiveEngine::ExecuteFixed(); }
};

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

// A save in the world's fresh folder whose last crafted weapon is Firestorm (id 1): the player
// rig's weapon receiver puts that weapon in the hand when a level loads.
inline std::unique_ptr<anvil::PreferencesStore> firestormSave(const std::filesystem::path& aDir) {
    auto prefs = std::make_unique<anvil::PreferencesStore>(aDir);
    prefs->setInt("weaponId", 1);
    return prefs;
}

struct GameplayWorld {
    testing_util::ScratchDir dataDir{"gameplay"};  // goes last, after the store that saves into it
    std::unique_ptr<anvil::PreferencesStore> prefs = firestormSave(dataDir);
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", registry()};
    ScreenRecorder screens{engine};
    static constexpr float kDt = 1.0f / 60;

    // With `aDriveSystems` off the scene's own game root drives the framework's systems.
    explicit GameplayWorld(bool aDriveSystems = true) {
        anvil::installContent(engine, db).setLockstepBuilds(true);
        anvil::PhysicsWorld::of(engine);  // applies data/PhysicsLayers before any content uses its names
        if (aDriveSystems) engine.createObject("Hive Driver").addComponent<HiveDriver>();
    }
    ~GameplayWorld() {
        A::verbosity = Verbosity::Normal;
        A::stripHtmlTags = false;
        Hivekit::Inject::HiveInject::SetInjector(nullptr);
        Hivekit::Core::HiveEngine::Shutdown();
    }
    std::string load(const std::string& scene) { return anvil::loadSceneNow(engine, scene, &db); }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.step(kDt);
    }
    void seconds(double s) { frames(int(s / kDt + 0.5)); }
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
    // A press and a release one frame later at a screen point.
    void press(anvil::Vec2 at) {
        engine.input().pointerDown(anvil::kMousePointer, at);
        engine.step(kDt);
        engine.input().pointerUp(anvil::kMousePointer, at);
        engine.step(kDt);
    }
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

}  // namespace testing_gameplay
