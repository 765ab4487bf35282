// The engine of systems per frame: 1,000 systems executing (target at most 50 us per frame) and
// 1,000 pending delayed calls (target at most 50 us per frame), with heap allocations per frame
// (target 0 in both), and the filling of a pool from its preset (it must grow linearly with the
// initial size).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/common/alloc_counter.h"
#include "engine/core/engine.h"
#include "framework/core/delayed_call.h"
#include "framework/core/hive_engine.h"
#include "framework/pools/pool.h"

using namespace Hivekit::Core;

namespace {
class Counter : public ISystem, public IExecuteSystem {
public:
    void AddedToEngine() override {}
    void RemovedFromEngine() override {}
    void Execute() override { benchmark::DoNotOptimize(++count); }
    long count = 0;
};

void BM_ExecuteSystems(benchmark::State& state) {
    HiveEngine::Shutdown();
    const int count = int(state.range(0));
    // Ten nested scenarios of 100 systems each, at mixed priorities, under the root.
    for (int s = 0; s < count / 100; ++s) {
        auto scenario = std::make_shared<HiveScenario>("group");
        for (int i = 0; i < 100; ++i) scenario->Add(std::make_shared<Counter>(), i % 7 - 3);
        HiveEngine::Add(scenario, s);
    }
    HiveEngine::Execute();
    long long before = bench::allocationCount();
    long long frames = 0;
    for (auto _ : state) {
        HiveEngine::Execute();
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    state.counters["systems"] = count;
    HiveEngine::Shutdown();
}
BENCHMARK(BM_ExecuteSystems)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PendingDelayedCalls(benchmark::State& state) {
    HiveEngine::Shutdown();
    anvil::Engine engine;
    engine.step(1.0f / 60);  // the frame time the calls subtract
    const int count = int(state.range(0));
    long fired = 0;
    for (int i = 0; i < count; ++i) HiveDelayed::Call(1e9f + float(i), [&fired] { ++fired; });
    HiveEngine::Execute();
    long long before = bench::allocationCount();
    long long frames = 0;
    for (auto _ : state) {
        HiveEngine::Execute();
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    state.counters["pending_calls"] = double(HiveDelayed::Scenario().CallCount());
    benchmark::DoNotOptimize(fired);
    HiveEngine::Shutdown();
}
BENCHMARK(BM_PendingDelayedCalls)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Calls that keep firing and being scheduled again: the cost of the delayed-call churn.
void BM_DelayedCallChurn(benchmark::State& state) {
    HiveEngine::Shutdown();
    anvil::Engine engine;
    engine.step(1.0f / 60);
    const int count = int(state.range(0));
    std::function<void()> again;
    again = [&again] { HiveDelayed::Call(0.05f, again); };
    for (int i = 0; i < count; ++i) HiveDelayed::Call(0.001f * float(i % 50), again);
    for (auto _ : state) HiveEngine::Execute();
    state.counters["calls"] = double(HiveDelayed::Scenario().CallCount());
    HiveEngine::Shutdown();
}
BENCHMARK(BM_DelayedCallChurn)->Arg(1000)->Unit(benchmark::kMicrosecond);
}  // namespace

// A pool preset item with the given initial size, filled as the pool preloader does.
void BM_PoolFill(benchmark::State& state) {
    const int count = int(state.range(0));
    auto tpl = std::make_shared<anvil::GameObject>("Coin");
    tpl->addComponent<Hivekit::Pools::HivePoolable>();
    Hivekit::Pools::HivePoolPreset::Item item;
    item.prefab = anvil::AssetRef<anvil::GameObject>(tpl, "templates/Coin");
    item.initialSize = count;
    for (auto _ : state) {
        anvil::Engine engine;
        Hivekit::Pools::HivePool::Add(item);
        state.PauseTiming();
        Hivekit::Pools::HivePool::Clear();
        state.ResumeTiming();
    }
    state.counters["objects"] = count;
}
BENCHMARK(BM_PoolFill)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
