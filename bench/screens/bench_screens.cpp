// The in-level UI at its busiest: the in-game screen (coin counter, level progress, restart
// button) with 25 coins in flight, health bars over 30 enemies that move every frame and 10
// flying labels rising, built from the real view templates. Measures a whole engine frame (the
// screens' hooks and systems, tweens, layout and pointer dispatch) and the draw list, and counts
// heap allocations per steady frame.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/common/alloc_counter.h"
#include "overlays/flying_labels.h"
#include "overlays/health_bar.h"
#include "screens/flying_coins.h"
#include "screens/in_game.h"
#include "tests/world/game_world.h"

using namespace Korvel;

namespace {

struct BusyScreen {
    testing_world::ScreensWorld world;
    HealthBarController* bars = nullptr;
    std::vector<int> barIndex;
    float t = 0;

    BusyScreen() {
        world.createScreens();
        Menu& menu = *world.menu;
        bars = &menu.Create<HealthBarController>();
        auto& labels = menu.Create<FlyingLabelsController>();
        auto& ingame = *menu.GetController<InGameController>();
        ingame.Show();
        ingame.SetCashValue(1250).ShowCashBar(true).ShowProgressBar(true).ShowRestartButton(true).SetProgress(
            0.4f);
        // Coins that stay in flight for the whole run, labels that live as long.
        auto& coins = *menu.GetController<FlyingCoinsController>();
        for (auto& c : coins.Pool()) {
            c->flyingDuration = 1e6f;
            c->waitTime = 0;
            c->spawnDuration = 0.1f;
            c->flyCurve = anvil::AnimationCurve::linear(0, 0, 1, 1);
        }
        coins.SpawnCoins(25, anvil::Vec3(0, -100, 0), anvil::Vec3(-275, 836, 0));
        for (auto& l : labels.Pool()) {
            l->initialLifeTime = 1e6f;
            l->flyingSpeed = 0.001f;
        }
        bars->Show();
        for (int i = 0; i < 30; ++i) barIndex.push_back(bars->RequestBar(HealthBarKind::Enemy));
        for (int i = 0; i < 10; ++i) labels.SpawnLabel(5 + i, anvil::Vec3(float(i) * 2, 0, 0));
        for (int i = 0; i < 120; ++i) frame();  // coins out, tweens done, buffers grown
    }
    void frame() {
        t += 1.0f / 60;
        for (std::size_t i = 0; i < barIndex.size(); ++i) {
            const float a = t + float(i);
            bars->UpdateBar(barIndex[i], 0.5f + 0.25f * float(i % 3),
                            anvil::Vec3(300 * std::cos(a), 600 * std::sin(a * 0.5f), 0));
        }
        world.engine.step(1.0f / 60);
    }
};

// A whole frame of the engine with the busy screen: hooks, systems, tweens, layout, dispatch.
void BM_InGameFrame(benchmark::State& state) {
    BusyScreen s;
    const long long before = bench::allocationCount();
    long long frames = 0;
    for (auto _ : state) {
        s.frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
}
BENCHMARK(BM_InGameFrame)->Unit(benchmark::kMicrosecond);

// Layout and the draw list of the busy screen (what the drawing slot asks for every frame).
void BM_InGameLayoutAndDrawList(benchmark::State& state) {
    BusyScreen s;
    anvil::UIModule& ui = anvil::UIModule::of(s.world.engine);
    ui.buildDrawList(s.world.engine);
    const long long before = bench::allocationCount();
    long long frames = 0;
    std::size_t triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.frame();  // the screen moves between draws
        state.ResumeTiming();
        ui.layout(s.world.engine);
        triangles = ui.buildDrawList(s.world.engine).indices.size() / 3;
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    state.counters["triangles"] = double(triangles);
    state.counters["widgets"] = double(ui.entries().size());
}
BENCHMARK(BM_InGameLayoutAndDrawList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
