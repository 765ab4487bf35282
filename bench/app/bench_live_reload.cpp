// Live content reload, save to seen: a scratch copy of assets/ with Level1 in the world, the
// inotify watcher, and the engine stepped at 60 frames a second of engine time after each save
// until the change is made. Counters:
//   frames_to_seen   frames from the save to the frame that applied it (the settle time, in frames)
//   check_ms         the validator's checks of the changed file
//   apply_ms         patching the cache and the live instances (a scene: building it again)
//   save_to_seen_ms  frames_to_seen + 1 (the frame drawn) at 60 fps, plus check and apply
//   rss_growth_kb    (BM_ManyReloads) resident memory after 200 reloads less after the first 10
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/content/asset_database.h"
#include "engine/content/live_reload.h"
#include "engine/content/scene_manager.h"
#include "engine/content/validator.h"
#include "engine/core/engine.h"
#include "tools/register_all_types.h"

namespace {

namespace fs = std::filesystem;

struct World {
    fs::path dir = fs::temp_directory_path() / ("cs-bench-reload-" + std::to_string(::getpid()));
    fs::path root = dir / "assets";
    std::unique_ptr<anvil::AssetDatabase> db;
    anvil::Engine engine;
    anvil::LiveReload* live = nullptr;
    int scenes = 0;
    World() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy(CS_ASSETS_PATH, root, fs::copy_options::recursive);
        tools::registerAllContentTypes(anvil::TypeRegistry::global());
        db = std::make_unique<anvil::AssetDatabase>(root);
        anvil::installContent(engine, *db);
        anvil::loadSceneNow(engine, "Level1", db.get());
        anvil::LiveReloadSettings settings;
        settings.mode = anvil::FileWatcher::Mode::Kernel;
        live = &engine.addModule<anvil::LiveReload>(engine, *db, anvil::TypeRegistry::global(),
                                                    anvil::ContentChecks::global(), settings);
        live->sceneChanged = [this](const std::string&) { ++scenes; };
        live->start();
        engine.step(1.0f / 60);
    }
    ~World() {
        live->stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void swap(const std::string& rel, const std::string& a, const std::string& b, bool& flip) {
        std::ifstream in(root / rel);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        const std::string& from = flip ? b : a;
        const std::string& to = flip ? a : b;
        text.replace(text.find(from), from.size(), to);
        std::ofstream(root / rel, std::ios::trunc) << text;
        flip = !flip;
    }
    // Steps until `done`; the frames it took.
    template <class Done>
    int stepUntil(Done done) {
        int frames = 0;
        while (!done() && frames < 600) {
            engine.step(1.0f / 60);
            ++frames;
        }
        return frames;
    }
};

long rssKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void report(benchmark::State& state, World& w, double frames, double applyMs) {
    const double n = double(state.iterations());
    state.counters["frames_to_seen"] = frames / n;
    state.counters["check_ms"] = w.live->stats().lastCheckMs;
    state.counters["apply_ms"] = applyMs / n;
    state.counters["save_to_seen_ms"] =
        (frames / n + 1) * 1000.0 / 60 + w.live->stats().lastCheckMs + applyMs / n;
}

void reloadOf(benchmark::State& state, const std::string& rel, const std::string& a, const std::string& b) {
    World w;
    bool flip = false;
    double frames = 0, apply = 0;
    for (auto _ : state) {
        const int before = w.live->stats().applied;
        w.swap(rel, a, b, flip);
        frames += w.stepUntil([&] { return w.live->stats().applied > before; });
        apply += w.live->stats().lastApplyMs;
    }
    report(state, w, frames, apply);
}

void BM_TemplateReload(benchmark::State& state) {
    reloadOf(state, "templates/Enemies/Grunt.json", "\"color\": \"#4caf50\"", "\"color\": \"#ff2a2a\"");
}
BENCHMARK(BM_TemplateReload)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MaterialReload(benchmark::State& state) {
    reloadOf(state, "resources/Materials/Levels/MeadowPath.json", "\"color\": \"#f3c86e\"",
             "\"color\": \"#ff3fa0\"");
}
BENCHMARK(BM_MaterialReload)->Unit(benchmark::kMillisecond)->Iterations(20);

// A level's change: checked, then built again as its reload does (the game's reload then spreads
// the activation over the cover's frames, as any level load).
void BM_LevelSceneReload(benchmark::State& state) {
    World w;
    bool flip = false;
    double frames = 0, apply = 0;
    for (auto _ : state) {
        const int before = w.scenes;
        w.swap("scenes/Level1.scene.json", "\"_speed\": 0.9", "\"_speed\": 1.4", flip);
        frames += w.stepUntil([&] { return w.scenes > before; });
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<anvil::GameObject>> roots;
        anvil::ContentErrors errors;
        w.db->buildScene("Level1", roots, errors);
        apply += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, w, frames, apply);
}
BENCHMARK(BM_LevelSceneReload)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ManyReloads(benchmark::State& state) {
    for (auto _ : state) {
        World w;
        bool flip = false;
        long after10 = 0;
        for (int i = 0; i < 200; ++i) {
            const int before = w.live->stats().applied;
            w.swap("templates/Enemies/Grunt.json", "\"color\": \"#4caf50\"", "\"color\": \"#ff2a2a\"", flip);
            w.stepUntil([&] { return w.live->stats().applied > before; });
            if (i == 9) after10 = rssKb();
        }
        state.counters["rss_growth_kb"] = double(rssKb() - after10);
        state.counters["reloads"] = w.live->stats().applied;
    }
}
BENCHMARK(BM_ManyReloads)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
