// A steady-state frame with 10,000 active components that have frame hooks: time per frame and
// heap allocations per frame (target: at most 0.5 ms, 0 allocations), and the unload of a large
// level: the frame that tears down every object of a scene (it must grow linearly with the
// scene, 50,000 objects included).
#include <benchmark/benchmark.h>

#include "bench/common/alloc_counter.h"
#include "engine/core/engine.h"

using namespace anvil;

namespace {
struct Spinner : Component {
    ANVIL_COMPONENT(Spinner)
public:
    float angle = 0;

protected:
    void onUpdate() override { angle += 90.0f * engine().time().deltaTime(); }
    void onLateUpdate() override { angle *= 0.999f; }
};

struct Waiter : Component {
    ANVIL_COMPONENT(Waiter)
public:
    Routine loop() {
        for (;;) co_await Wait::Seconds(0.5f);
    }
};

void BM_SteadyFrame(benchmark::State& state) {
    Engine engine;
    const int count = int(state.range(0));
    // 100 parents of 100 children each, a spinner on every child, a waiting routine on each parent.
    for (int p = 0; p < count / 100; ++p) {
        auto& parent = engine.createObject("group");
        auto& w = parent.addComponent<Waiter>();
        w.startRoutine(w.loop());
        for (int c = 0; c < 100; ++c)
            engine.createObject("spinner", &parent.transform()).addComponent<Spinner>();
    }
    for (int i = 0; i < 3; ++i) engine.step(1.0f / 60);  // starts and list building happen here
    long long before = bench::allocationCount();
    long long frames = 0;
    for (auto _ : state) {
        engine.step(1.0f / 60);
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    state.counters["components"] = count;
}
BENCHMARK(BM_SteadyFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A level of N root objects as a loaded scene has them, each with a component that has frame
// hooks, a waiting routine on every tenth. Arg 1: the unload comes after the level ran a frame
// (1) or in the frame it became active, with every start still queued (0).
void BM_UnloadLevel(benchmark::State& state) {
    const int count = int(state.range(0));
    const bool started = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Engine engine;
            SceneId level = engine.createScene("Level");
            for (int i = 0; i < count; ++i) {
                auto object = std::make_unique<GameObject>("enemy");
                object->addComponent<Spinner>();
                GameObject& placed = engine.adopt(std::move(object), nullptr, level);
                if (i % 10 == 0) {
                    auto& w = placed.addComponent<Waiter>();
                    w.startRoutine(w.loop());
                }
            }
            if (started) engine.step(1.0f / 60);
            state.ResumeTiming();
            engine.unloadScene(level);
            engine.step(1.0f / 60);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["objects"] = count;
}
BENCHMARK(BM_UnloadLevel)
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Args({50000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
