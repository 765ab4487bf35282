// Loading and unloading a level the way the headless game does (the scene manager in lock-step,
// each frame's scene-loading slot waiting for the loader thread), frame by frame, on every level of
// the preset: BM_LevelLoad/N is LevelN. Counters, the worst over the iterations:
//   load_frame_ms     the longest frame from the request to 30 frames after activation (budget 4 ms)
//   unload_frame_ms   the longest frame of the unload (the level's objects destroyed)
//   build_ms          the request's frame: in lock-step the build (a copy of the prepared
//                     prototype, or a fresh copy when none was made ahead) runs in it
//   activate_ms       the longest frame of the activation (creation and enable hooks, spread over
//                     frames) and of the two after it (first-active hooks, the bodies' first step)
//   activation_frames frames the activation was spread over
//   unload_frames     frames from the unload's request until its objects were all freed
//   cold_build_ms     the first build of the file (parse and build, once per run of the game),
//                     which the game does ahead of need on a background thread
//   objects           objects in the level once loaded (ragdoll muscles included)
// CS_BENCH_PHASES=1 prints the slots of the frames around the activation and of the unload.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "tools/register_all_types.h"

namespace {

anvil::TypeRegistry& loadRegistry() {
    static anvil::TypeRegistry r = [] {
        anvil::TypeRegistry reg;
        tools::registerAllContentTypes(reg);
        return reg;
    }();
    return r;
}

double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

std::size_t countObjects(anvil::Engine& engine) {
    std::size_t n = 0;
    for (anvil::SceneId id : engine.scenes())
        for (anvil::GameObject* r : engine.roots(id))
            r->visit(true, [&](const anvil::GameObject&) {
                ++n;
                return true;
            });
    return n;
}

// One line of a frame's slots (those above 0.05 ms), for CS_BENCH_PHASES.
void printPhases(const std::string& aLabel, double aTotalMs, const anvil::FramePhases& aPhases) {
    fprintf(stderr, "%s total %.2f:", aLabel.c_str(), aTotalMs);
    for (int i = 0; i < anvil::FramePhases::Count; ++i)
        if (aPhases.ms[i] > 0.05) fprintf(stderr, " %s %.2f", anvil::FramePhases::name(i), aPhases.ms[i]);
    fprintf(stderr, "\n");
}

void BM_LevelLoad(benchmark::State& st) {
    const bool showPhases = std::getenv("CS_BENCH_PHASES") != nullptr;
    const std::string level = "Level" + std::to_string(st.range(0));
    char dir[] = "/tmp/cs-bench-load-XXXXXX";
    if (!mkdtemp(dir)) {
        st.SkipWithError("no scratch folder");
        return;
    }
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{dir};
    anvil::Log::setMinimumLevel(anvil::LogLevel::Error);  // the level's start-up notes are not the point
    anvil::PreferencesStore prefs{dir};
    anvil::AssetDatabase db{"assets", loadRegistry()};
    anvil::Engine engine;
    anvil::SceneManager& scenes = anvil::installContent(engine, db);
    scenes.setLockstepBuilds(true);
    anvil::applyFrameBudgets(engine, scenes);  // as the game spreads a load and an unload
    anvil::PhysicsWorld::of(engine);
    engine.setPhaseTiming(true);
    engine.step(1.0f / 60);

    // The first build of the file, as the game's preparation does it.
    const auto cold = std::chrono::steady_clock::now();
    scenes.prepareScenes({level});
    // A scene that cannot be built is never prepared: its load below says why.
    const auto until = cold + std::chrono::seconds(30);
    while (!db.scenePrepared(level) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    const double coldMs = msSince(cold);

    double loadWorst = 0, unloadWorst = 0, buildWorst = 0, activateWorst = 0;
    std::size_t objects = 0;
    int activationFrames = 0, unloadFrames = 0;
    for (auto _ : st) {
        // The game asks from a routine, inside a frame: the request (in lock-step the build runs
        // in it) counts towards the first frame.
        const auto asked = std::chrono::steady_clock::now();
        auto op = scenes.loadSceneAsync(level);
        double requestMs = msSince(asked);
        if (!op) {
            st.SkipWithError("the level cannot be loaded");
            return;
        }
        int after = 0;
        for (int frame = 0; frame < 600 && after < 30; ++frame) {
            const auto t = std::chrono::steady_clock::now();
            engine.step(1.0f / 60);
            const double ms = msSince(t) + std::exchange(requestMs, 0.0);
            const anvil::FramePhases& p = engine.lastFramePhases();
            loadWorst = std::max(loadWorst, ms);
            // Built (0.9) and not yet done: the scene's activation, spread over these frames.
            const bool activating = !op->isDone() && op->progress() >= 0.9f;
            if (frame == 0) buildWorst = std::max(buildWorst, ms);
            if (activating) {
                activateWorst = std::max(activateWorst, ms);
                ++activationFrames;
                if (showPhases) printPhases("PHA " + level, ms, p);
            } else if (!op->isDone()) {
                buildWorst = std::max(buildWorst, p.ms[anvil::FramePhases::SceneLoading]);
            }
            if (op->isDone()) {
                // The frame of activation and the next ones: hooks, first-active, the bodies' build.
                if (after < 2) activateWorst = std::max(activateWorst, ms);
                if (after < 3 && showPhases)
                    printPhases("PH " + level + " after=" + std::to_string(after), ms, p);
                ++after;
            }
            if (op->failed()) {
                st.SkipWithError(op->error().c_str());
                return;
            }
        }
        objects = countObjects(engine);
        auto un = scenes.unloadSceneAsync(level);
        // Until the unload is done and every destroyed object has been freed.
        for (int frame = 0; frame < 120 && (frame < 4 || !un->isDone() || engine.objectsAwaitingFree() > 0);
             ++frame) {
            ++unloadFrames;
            const auto t = std::chrono::steady_clock::now();
            engine.step(1.0f / 60);
            unloadWorst = std::max(unloadWorst, msSince(t));
            if (showPhases) printPhases("PHU " + level, msSince(t), engine.lastFramePhases());
        }
    }
    st.counters["load_frame_ms"] = loadWorst;
    st.counters["unload_frame_ms"] = unloadWorst;
    st.counters["build_ms"] = buildWorst;
    st.counters["activate_ms"] = activateWorst;
    st.counters["cold_build_ms"] = coldMs;
    st.counters["activation_frames"] = double(activationFrames) / double(st.iterations());
    st.counters["unload_frames"] = double(unloadFrames) / double(st.iterations());
    st.counters["objects"] = double(objects);
}
BENCHMARK(BM_LevelLoad)->DenseRange(1, 12)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
