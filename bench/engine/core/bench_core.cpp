// A steady-state frame with 10,000 active components that have frame hooks: time per frame and
// heap allocations per frame (target: at most 0.5 ms, 0 allocations).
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
        for (int c = 0; c < 100; ++c) engine.createObject("spinner", &parent.transform()).addComponent<Spinner>();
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
}  // namespace

BENCHMARK_MAIN();
