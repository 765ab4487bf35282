// Tweens and particles in a steady frame: 5,000 running tweens (target: at most 0.5 ms per frame,
// 0 allocations per frame) and 10,000 live particles (target: at most 1 ms per frame).
#include <benchmark/benchmark.h>

#include "bench/common/alloc_counter.h"
#include "engine/anim/particle_system.h"
#include "engine/anim/particle_world.h"
#include "engine/core/engine.h"
#include "engine/tween/transform_tweens.h"

using namespace anvil;

namespace {

// Endless yoyo tweens on transforms, a mix of shortcuts and plain getter/setter tweens.
void BM_RunningTweens(benchmark::State& state) {
    Engine engine;
    const int count = int(state.range(0));
    std::vector<float> values(std::size_t(count / 4), 0.0f);
    for (int i = 0; i < count; ++i) {
        auto& obj = engine.createObject("t");
        Transform& t = obj.transform();
        switch (i % 4) {
            case 0:
                tween::localMove(t, {1, 2, 3}, 1.0f + 0.001f * float(i)).setLoops(-1, LoopType::Yoyo);
                break;
            case 1:
                tween::scale(t, 2, 0.7f).setLoops(-1, LoopType::Yoyo).setEase(Ease::InOutBack);
                break;
            case 2:
                tween::localRotate(t, {0, 90, 0}, 1.3f).setLoops(-1, LoopType::Yoyo).setEase(Ease::OutBounce);
                break;
            default: {
                float* v = &values[std::size_t(i / 4)];
                tween::to<float>([v] { return *v; }, [v](float x) { *v = x; }, 1.0f, 0.9f)
                    .setLoops(-1, LoopType::Restart)
                    .setEase(Ease::InOutSine)
                    .setTarget(obj);
            }
        }
    }
    for (int i = 0; i < 3; ++i) engine.step(1.0f / 60);
    long long before = bench::allocationCount();
    long long frames = 0;
    for (auto _ : state) {
        engine.step(1.0f / 60);
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    state.counters["tweens"] = double(TweenModule::of(engine).activeCount());
}
BENCHMARK(BM_RunningTweens)->Arg(5000)->Unit(benchmark::kMicrosecond);

// 20 systems of 500 particles each, emitting and dying at the same rate, with gravity and colour
// and size over life.
void BM_LiveParticles(benchmark::State& state) {
    Engine engine;
    const int systems = 20;
    const int perSystem = int(state.range(0)) / systems;
    ParticleSettings s;
    s.maxParticles = perSystem;
    s.startLifetime = 1;
    s.rateOverTime = float(perSystem);
    s.startSpeed = FloatRange(1, 3);
    s.startSize = FloatRange(0.1f, 0.3f);
    s.startColor = ColorRange(Color(1, 0.5f, 0), Color(1, 1, 0));
    s.gravityModifier = 0.5f;
    s.shape.shape = ParticleShape::Cone;
    s.colorOverLifetime = true;
    s.colorOverLifetimeGradient =
        Gradient({{0, Color::white()}, {1, Color(1, 0, 0)}}, {{0, 1}, {0.7f, 1}, {1, 0}});
    s.sizeOverLifetime = true;
    s.sizeOverLifetimeCurve = AnimationCurve::easeInOut(0, 1, 1, 0);
    for (int i = 0; i < systems; ++i) {
        auto& obj = engine.createObject("fx");
        obj.transform().setPosition({float(i), 0, 0});
        if (i % 2) s.simulationSpace = ParticleSpace::World;
        obj.addComponent<ParticleSystem>(s);
    }
    for (int i = 0; i < 90; ++i) engine.step(1.0f / 60);  // fill up to the steady count
    long long before = bench::allocationCount();
    long long frames = 0;
    for (auto _ : state) {
        engine.step(1.0f / 60);
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocationCount() - before) / double(frames);
    state.counters["particles"] = double(ParticleWorld::of(engine).liveParticleCount());
}
BENCHMARK(BM_LiveParticles)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
