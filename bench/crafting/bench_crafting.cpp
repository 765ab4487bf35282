// The crafting station of the real game, headless: one frame of the station with both turrets
// firing their lasers and every particle effect running (per frame time and heap allocations),
// and instantiating the station template on the main thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "bench/common/alloc_counter.h"
#include "crafting/crafting_settings.h"
#include "crafting/created_weapon.h"
#include "crafting/turrets.h"
#include "engine/anim/particle_system.h"
#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "framework/core/hive_engine.h"
#include "framework/inject/inject.h"
#include "framework/log/a.h"
#include "game/game.h"
#include "tools/register_all_types.h"

namespace {

using namespace Korvel::FpsEngine::ECS;

anvil::TypeRegistry& registry() {
    static anvil::TypeRegistry r = [] {
        anvil::TypeRegistry t;
        tools::registerAllContentTypes(t);
        return t;
    }();
    return r;
}

struct Game {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("craftstrike-bench-" + std::to_string(::getpid()));
    std::unique_ptr<anvil::PreferencesStore> prefs;
    anvil::Engine engine;
    anvil::AssetDatabase db{"assets", registry()};
    anvil::ScopedLogCapture quiet;

    Game() {
        std::filesystem::remove_all(dir);
        prefs = std::make_unique<anvil::PreferencesStore>(dir);
        anvil::installContent(engine, db).setLockstepBuilds(true);
        engine.screen().setSize(414, 896);
        if (!anvil::loadSceneNow(engine, "Start", &db).empty()) std::abort();
        // Only the station is measured: the analytics facade delivers on its own schedule.
        if (anvil::GameObject* services = engine.find("Services")) engine.destroy(*services);
        for (int i = 0; i < 30; ++i) engine.step(1.0f / 60);  // the cover has faded
    }
    ~Game() {
        A::verbosity = Verbosity::Normal;
        Hivekit::Inject::HiveInject::SetInjector(nullptr);
        Hivekit::Core::HiveEngine::Shutdown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    anvil::GameObject* station() { return engine.findObjectOfType<Korvel::Game>()->ActiveCraftingStation(); }
};

// Both lasers firing for good, the impact and the reveal sparkle looping, the embers glowing.
void fireEverything(anvil::GameObject& station) {
    for (auto* system : station.getComponentsInChildren<anvil::ParticleSystem>(true)) {
        system->settings().looping = true;
        system->play();
    }
    for (auto* laser : station.getComponentsInChildren<TurretsAnimation::LaserAnimation>())
        laser->PlayAnimation();
}

void BM_StationFrame(benchmark::State& state) {
    Game game;
    anvil::GameObject* station = game.station();
    if (!station) std::abort();
    fireEverything(*station);
    for (int i = 0; i < 300; ++i) game.engine.step(1.0f / 60);  // particles at their steady count
    long long frames = 0;
    const long long before = bench::allocationCount();
    for (auto _ : state) {
        game.engine.step(1.0f / 60);
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    std::size_t live = 0;
    for (auto* system : station->getComponentsInChildren<anvil::ParticleSystem>(true))
        live += system->particleCount();
    state.counters["particles"] = double(live);
}
BENCHMARK(BM_StationFrame)->Unit(benchmark::kMillisecond);

void BM_InstantiateStation(benchmark::State& state) {
    Game game;
    anvil::GameObject* prefab = game.engine.findObjectOfType<Korvel::Game>()->_craftingStationPrefab.get();
    if (!prefab) std::abort();
    for (auto _ : state) {
        anvil::GameObject& copy = game.engine.instantiate(*prefab);
        benchmark::DoNotOptimize(&copy);
        state.PauseTiming();
        game.engine.destroy(copy);
        game.engine.step(1.0f / 60);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstantiateStation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
