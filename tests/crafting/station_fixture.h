// The real game on a test engine: the start scene with its game root, the crafting station from
// assets/, a save file in a fresh temporary folder, and input through the engine's pointers at the
// screen positions of what the player sees.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "crafting/craft_item.h"
#include "crafting/crafting_settings.h"
#include "crafting/material_panels.h"
#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/content/reflect.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/render/camera.h"
#include "framework/core/hive_engine.h"
#include "framework/inject/inject.h"
#include "framework/log/a.h"
#include "game/game.h"
#include "tests/scratch_dir.h"
#include "tools/register_all_types.h"

namespace testing_craft {

inline anvil::TypeRegistry& gameRegistry() {
    static anvil::TypeRegistry registry = [] {
        anvil::TypeRegistry r;
        tools::registerAllContentTypes(r);
        return r;
    }();
    return registry;
}

struct GameWorld {
    testing_util::ScratchDir data;  // goes last, after the store and the engine that may save into it
    const std::filesystem::path& dataDir = data.path();
    std::unique_ptr<anvil::PreferencesStore> prefs;
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", gameRegistry()};
    std::string loadError;

    explicit GameWorld(const std::string& aName, bool aLoadStart = true) : data(aName) {
        prefs = std::make_unique<anvil::PreferencesStore>(dataDir);
        anvil::installContent(engine, db).setLockstepBuilds(true);
        engine.screen().setSize(414, 896);
        anvil::Random::seed(7);
        if (aLoadStart) loadError = anvil::loadSceneNow(engine, "Start", &db);
    }
    ~GameWorld() {
        A::verbosity = Verbosity::Normal;
        A::stripHtmlTags = false;
        Korvel::Game::ForceSkipCrafting(false);
        Hivekit::Inject::HiveInject::SetInjector(nullptr);
        Hivekit::Core::HiveEngine::Shutdown();
    }
    void frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
    // Game time in frames of 1/60 s.
    void seconds(double s) { frames(static_cast<int>(s * 60 + 0.5)); }
    template <class Fn>
    bool untilLoaded(Fn&& done, int maxFrames = 4000) {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            engine.step(1.0f / 60);
            std::this_thread::yield();
        }
        return done();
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
        engine.input().pointerDown(aPointer, {s.x, s.y});
        frames(1);
        engine.input().pointerUp(aPointer, {s.x, s.y});
        frames(1);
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

}  // namespace testing_craft
